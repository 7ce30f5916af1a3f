#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the qvsetup developers
# GNU General Public License v3.0+ (see LICENSE or https://www.gnu.org/licenses/gpl-3.0.txt)
# qvsetup.printers.devices_info: the printer devices of a host, as qvset lists them.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: devices_info
short_description: List the serial, parallel and USB printer devices of a host with qvset
version_added: "1.0.0"
description:
  - Runs C(qvset devices --json) on the managed host and returns its list. Changes nothing.
options:
  qvset:
    description:
      - The qvset program on the managed host.
    type: str
    default: qvset
attributes:
  check_mode:
    support: full
    description: It only reads.
  diff_mode:
    support: none
    description: Nothing is changed, so there is nothing to show.
requirements:
  - qvset on the managed host.
author:
  - qvsetup developers (@qvsetup)
'''

EXAMPLES = r'''
- name: Which printers does this shop PC have
  qvsetup.printers.devices_info:
  register: found

- name: Write to every USB printer found
  qvsetup.printers.settings:
    devices: "{{ found.devices | selectattr('kind', 'equalto', 'usb-printer') | map(attribute='address') | list }}"
    profile: /etc/qvsetup/shop.profile
'''

RETURN = r'''
devices:
  description: The devices present, as C(qvset devices --json) lists them (see C(docs/json.md) in this collection).
  returned: always
  type: list
  elements: dict
  contains:
    address:
      description: What the I(devices) option of M(qvsetup.printers.settings) takes.
      type: str
    kind:
      description: C(serial), C(parallel) or C(usb-printer).
      type: str
    who:
      description: The maker and model the device tells, or null.
      type: str
    may_open:
      description: Whether the user may open the device for writing.
      type: bool
    state:
      description: C(ready), C(paper out), C(offline), C(error), or null where the driver does not say.
      type: str
  sample:
    - address: /dev/usb/lp0
      kind: usb-printer
      who: Quorvan RX-42
      may_open: true
      state: ready
'''

import json

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec=dict(qvset=dict(type='str', default='qvset')), supports_check_mode=True)
    qvset = module.params['qvset']
    if '/' not in qvset:
        qvset = module.get_bin_path(qvset, required=True)
    cmd = [qvset, '--json', 'devices']
    rc, out, err = module.run_command(cmd, environ_update={'LC_ALL': 'C.UTF-8'})
    try:
        answer = json.loads(out)
    except ValueError:
        answer = {}
    if rc != 0:
        message = answer.get('error', {}).get('message') if isinstance(answer, dict) else None
        module.fail_json(msg=message or err.strip() or 'qvset failed', cmd=cmd, rc=rc)
    # Only qvset's own document is an answer: a program that printed anything else said nothing of devices.
    if not isinstance(answer, dict) or not isinstance(answer.get('devices'), list):
        shown = out.strip()[:200]
        module.fail_json(msg='qvset did not answer with its JSON document (exit %d, %s)'
                         % (rc, 'output: %s' % shown if shown else 'no output'), cmd=cmd, rc=rc)
    module.exit_json(changed=False, devices=answer['devices'])


if __name__ == '__main__':
    main()
