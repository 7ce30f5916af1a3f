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
  - With O(doctor), also C(qvset doctor --json), which says for each device what stands between
    qvset and it (a user not in the device's group, another program holding it, a missing driver,
    hardware flow control, a network peer that refuses or is of the other kind) with the evidence
    and the fix to copy. It reads only, writes no byte to a printer and needs no root.
options:
  qvset:
    description:
      - The qvset program on the managed host.
    type: str
    default: qvset
  doctor:
    description:
      - Also check the devices with C(qvset doctor) and return what it finds in RV(doctor) and
        RV(problems). A problem found does not fail the task.
    type: bool
    default: false
  devices:
    description:
      - The devices for O(doctor) to check, as C(-d) takes them (C(/dev/ttyUSB0),
        C(socket://10.0.0.5:9100), ...); when empty, every device C(qvset devices) lists.
      - Only with O(doctor).
    type: list
    elements: str
    default: []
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

- name: What stands in the way of this PC's printers, and the fixes
  qvsetup.printers.devices_info:
    doctor: true
  register: checked

- name: Each problem with its fix
  ansible.builtin.debug:
    msg: "{{ checked.problems | map(attribute='line') | list }}"

- name: Why the receipt printer on the first serial port does not print
  qvsetup.printers.devices_info:
    doctor: true
    devices: [/dev/ttyS0]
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
doctor:
  description:
    - What C(qvset doctor --json) found, one entry a device (see C(docs/json.md) in this collection).
  returned: when O(doctor) is true
  type: list
  elements: dict
  contains:
    device:
      description: The device as it was named.
      type: str
    address:
      description: The address it stands for, or null when the name is none.
      type: str
    transport:
      description: C(serial), C(parallel), C(socket), C(rfc2217), ..., or null.
      type: str
    findings:
      description:
        - What the checks found, in their order; empty when nothing stands in the way. Each has
          C(severity) (C(problem), C(warning) or C(note)), C(check), C(cause), C(evidence) and
          C(fix) (null when there is none to give).
      type: list
      elements: dict
    problem:
      description: Whether a finding of the device is a problem (qvset cannot write to it).
      type: bool
  sample:
    - device: /dev/ttyUSB0
      address: serial:/dev/ttyUSB0
      transport: serial
      findings:
        - severity: problem
          check: access
          cause: pos is not in group dialout, the group that may write /dev/ttyUSB0
          evidence: crw-rw---- dialout /dev/ttyUSB0
          fix: sudo usermod -aG dialout pos, then log out and in again
      problem: true
problems:
  description:
    - The problems and warnings of RV(doctor), every device's in one list, each with its
      C(device) and, in C(line), the whole of it as one line to show.
  returned: when O(doctor) is true
  type: list
  elements: dict
  sample:
    - device: /dev/ttyUSB0
      severity: problem
      check: access
      cause: pos is not in group dialout, the group that may write /dev/ttyUSB0
      evidence: crw-rw---- dialout /dev/ttyUSB0
      fix: sudo usermod -aG dialout pos, then log out and in again
      line: "/dev/ttyUSB0: problem (access): pos is not in group dialout, the group that may write
        /dev/ttyUSB0; fix: sudo usermod -aG dialout pos, then log out and in again"
'''

import json

from ansible.module_utils.basic import AnsibleModule


def run_json(module, cmd, key):
    """qvset's JSON document with KEY as a list, its exit status and standard error; the task fails otherwise."""
    rc, out, err = module.run_command(cmd, environ_update={'LC_ALL': 'C.UTF-8'})
    try:
        answer = json.loads(out)
    except ValueError:
        answer = {}
    # Only qvset's own document is an answer: a program that printed anything else said nothing of devices.
    if isinstance(answer, dict) and isinstance(answer.get(key), list):
        return answer, rc, err
    error = answer.get('error') if isinstance(answer, dict) else None
    message = error.get('message') if isinstance(error, dict) else None
    if rc != 0:
        module.fail_json(msg=message or err.strip() or 'qvset failed', cmd=cmd, rc=rc)
    shown = out.strip()[:200]
    module.fail_json(msg='qvset did not answer with its JSON document (exit %d, %s)'
                     % (rc, 'output: %s' % shown if shown else 'no output'), cmd=cmd, rc=rc)


def problems_of(examined):
    """The problems and warnings of every device, each a dict with its device and a line to show."""
    found = []
    for d in examined:
        for f in d.get('findings') or []:
            if not isinstance(f, dict) or f.get('severity') not in ('problem', 'warning'):
                continue
            line = '%s: %s (%s): %s' % (d.get('device'), f.get('severity'), f.get('check'), f.get('cause'))
            if f.get('fix'):
                line += '; fix: %s' % f['fix']
            found.append(dict(f, device=d.get('device'), line=line))
    return found


def main():
    module = AnsibleModule(argument_spec=dict(qvset=dict(type='str', default='qvset'),
                                              doctor=dict(type='bool', default=False),
                                              devices=dict(type='list', elements='str', default=[])),
                           supports_check_mode=True)
    qvset = module.params['qvset']
    if '/' not in qvset:
        qvset = module.get_bin_path(qvset, required=True)
    if module.params['devices'] and not module.params['doctor']:
        module.fail_json(msg='devices: only with doctor: true')
    for device in module.params['devices']:
        if device.startswith('-'):
            module.fail_json(msg="device '%s' begins with '-'" % device)
    cmd = [qvset, '--json', 'devices']
    answer, rc, err = run_json(module, cmd, 'devices')
    if rc != 0:
        module.fail_json(msg=err.strip() or 'qvset failed', cmd=cmd, rc=rc)
    result = dict(changed=False, devices=answer['devices'])
    if module.params['doctor']:
        asked = module.params['devices']
        cmd = [qvset, '--json', 'doctor'] + [a for d in asked for a in ('-d', d)]
        if not asked and not answer['devices']:
            # No device to check: the doctor would say so as an error; here it is an empty list.
            result.update(doctor=[], problems=[])
        else:
            # Status 1 is a problem found, which is the answer asked for, not a failure of the task.
            examined, rc, err = run_json(module, cmd, 'devices')
            if rc not in (0, 1):
                module.fail_json(msg=err.strip() or 'qvset doctor failed', cmd=cmd, rc=rc)
            result.update(doctor=examined['devices'], problems=problems_of(examined['devices']))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
