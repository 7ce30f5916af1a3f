#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the qvsetup developers
# GNU General Public License v3.0+ (see LICENSE or https://www.gnu.org/licenses/gpl-3.0.txt)
# qvsetup.printers.settings: settings or a profile written to the printers of a
# host through qvset, which keeps the journal that makes the run idempotent.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Write settings or a profile to Quorvan printers with qvset
version_added: "1.0.0"
description:
  - Writes settings, or a profile, to one or more printers attached to the managed host (serial line, parallel
    port, USB printer or network printer), through C(qvset --json) on that host. The module computes no byte
    itself.
  - A printer cannot be read back. C(qvset) keeps a journal of every job it sent; a device whose last good job
    had the same model and the same bytes is left alone and reported unchanged. qvset remembers what it sent;
    it cannot see a printer reset by hand (use I(force) then).
  - In check mode nothing is written; the module reports which devices would change. In diff mode it shows, for
    each device that changes, the settings it was last given and those it gets now, with their bytes.
options:
  devices:
    description:
      - The device addresses on the host, as C(qvset -d) takes them (C(/dev/ttyS0), C(/dev/usb/lp0), C(usb),
        C(socket://10.0.0.5:9100), C(file:PATH)).
    type: list
    elements: str
    required: true
  model:
    description:
      - The printer model, as C(qvset models) lists it. Goes with I(settings); not with I(profile).
    type: str
  settings:
    description:
      - The settings, C(key=value) each, as C(qvset settings MODEL) lists them, written in order.
    type: list
    elements: str
  profile:
    description:
      - A profile file on the managed host (C(model MODEL), then a setting a line), instead of I(model) and
        I(settings).
    type: path
  force:
    description:
      - Write every device, even one whose journal says it was given this very job last time.
    type: bool
    default: false
  journal:
    description:
      - The journal qvset keeps and reads. By default qvset's own (C($XDG_STATE_HOME/qvset), C(/var/lib/qvset)
        for root).
    type: path
  qvset:
    description:
      - The qvset program on the managed host.
    type: str
    default: qvset
attributes:
  check_mode:
    support: full
    description: Nothing is written; C(changed) says whether any device would be.
  diff_mode:
    support: full
    description: The settings and bytes each changing device gets, against what it was last given.
requirements:
  - qvset on the managed host (the C(qvset) Debian package, or C(qvset.exe) on Windows, see the README).
notes:
  - One host's failing printer fails that host only, with qvset's own message; every device's result is
    still returned in I(devices).
author:
  - qvsetup developers (@qvsetup)
'''

EXAMPLES = r'''
- name: Counter printers get the shop's profile
  qvsetup.printers.settings:
    devices:
      - /dev/usb/lp0
      - socket://192.168.1.40:9100
    profile: /etc/qvsetup/shop.profile

- name: Two settings inline, written even if the journal says they are there
  qvsetup.printers.settings:
    devices: [/dev/ttyS0]
    model: rx42
    settings:
      - paper-width=57mm
      - cutter=on
    force: true
'''

RETURN = r'''
devices:
  description: What became of each device, as C(qvset --json) reports it (see qvset's docs/json.md).
  returned: always
  type: list
  elements: dict
  sample:
    - device: /dev/usb/lp0
      ok: true
      changed: true
      bytes: 18
      seconds: 0.12
      presses_sent: 3
      error: null
      note: null
      failed_press: null
changed_devices:
  description: The devices that were written (or, in check mode, would be).
  returned: always
  type: list
  elements: str
  sample: [/dev/usb/lp0]
status:
  description: qvset's exit status (0 done, 1 failed, 2 bad usage, 3 some of several devices failed).
  returned: always
  type: int
  sample: 0
cmd:
  description: The qvset command that was run.
  returned: always
  type: list
  elements: str
stderr:
  description: What qvset said on standard error.
  returned: always
  type: str
'''

import json

from ansible.module_utils.basic import AnsibleModule


def run_json(module, cmd):
    """qvset's answer, its status and standard error; the answer is None when it is not JSON."""
    rc, out, err = module.run_command(cmd, environ_update={'LC_ALL': 'C.UTF-8'})
    try:
        answer = json.loads(out)
    except ValueError:
        answer = None
    return answer, rc, err


def failure_message(answer, err):
    """qvset's own words: the failed devices' errors, the error document's message, or else standard error."""
    if isinstance(answer, dict):
        failed = ['%s: %s' % (d.get('device'), d.get('error')) for d in answer.get('devices', []) if d.get('ok') is False]
        if failed:
            return '; '.join(failed)
        if isinstance(answer.get('error'), dict):
            return answer['error'].get('message', '')
    return err.strip() or 'qvset failed'


def profile_settings(path):
    """The models and settings of a profile, in order, for the diff only: [(model, [setting, ...]), ...]."""
    groups = []
    with open(path, 'rb') as f:
        text = f.read().decode('utf-8', 'replace').lstrip(u'\ufeff')
    for line in text.splitlines():
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == 'model' and len(words) == 2:
            groups.append((words[1], []))
        elif groups:
            groups[-1][1].append('='.join(part.strip() for part in line.split('=', 1)))
    return groups


def shown(module, qvset, groups):
    """The settings and the bytes each writes, as qvset show says them, one setting a line."""
    lines = []
    for model, settings in groups:
        if not settings:
            continue
        answer, rc, err = run_json(module, [qvset, '--json', 'show', model] + settings)
        if rc != 0 or not isinstance(answer, dict):
            module.fail_json(msg=failure_message(answer, err))
        lines.append('model %s' % model)
        for s in answer.get('settings', []):
            lines.append('%s  # %s' % (s.get('setting'), ' | '.join(s.get('writes', []))))
    return '\n'.join(lines) + '\n'


def last_given(module, qvset, journal, device):
    """The settings the journal says the device was last given, one a line; empty when none."""
    cmd = [qvset, '--json', 'history', '-d', device]
    if journal:
        cmd += ['--journal', journal]
    answer, rc, dummy = run_json(module, cmd)
    if rc != 0 or not isinstance(answer, dict) or not answer.get('devices'):
        return ''
    last = answer['devices'][-1]
    return 'model %s\n' % last.get('model') + ''.join('%s\n' % s for s in last.get('settings', []))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            devices=dict(type='list', elements='str', required=True),
            model=dict(type='str'),
            settings=dict(type='list', elements='str'),
            profile=dict(type='path'),
            force=dict(type='bool', default=False),
            journal=dict(type='path'),
            qvset=dict(type='str', default='qvset'),
        ),
        mutually_exclusive=[('profile', 'model'), ('profile', 'settings')],
        required_one_of=[('profile', 'model')],
        required_together=[('model', 'settings')],
        supports_check_mode=True,
    )
    p = module.params
    if not p['devices']:
        module.fail_json(msg='devices: at least one device is needed')
    qvset = module.get_bin_path(p['qvset'], required=True) if '/' not in p['qvset'] else p['qvset']

    cmd = [qvset, '--json', 'apply' if p['profile'] else 'send']
    for device in p['devices']:
        cmd += ['-d', device]
    if p['journal']:
        cmd += ['--journal', p['journal']]
    if not p['force']:
        cmd.append('--if-changed')
    if module.check_mode:
        cmd.append('--check')
    cmd += [p['profile']] if p['profile'] else [p['model']] + p['settings']

    answer, rc, err = run_json(module, cmd)
    devices = answer.get('devices', []) if isinstance(answer, dict) else []
    changed_devices = [d.get('device') for d in devices if d.get('changed')]
    if module.check_mode and p['force'] and p['profile'] and rc == 0:
        # apply --check without --if-changed checks the profile only: every device would be written.
        devices = [dict(device=d, changed=True) for d in p['devices']]
        changed_devices = list(p['devices'])
    result = dict(changed=bool(changed_devices), devices=devices, changed_devices=changed_devices, status=rc,
                  cmd=cmd, stderr=err)
    if rc != 0:
        module.fail_json(msg=failure_message(answer, err), **result)

    if module._diff and changed_devices:
        groups = profile_settings(p['profile']) if p['profile'] else [(p['model'], p['settings'])]
        after = shown(module, qvset, groups)
        result['diff'] = [dict(before_header='%s (last given)' % d, after_header='%s (now)' % d,
                               before=last_given(module, qvset, p['journal'], d), after=after)
                          for d in changed_devices]
    module.exit_json(**result)


if __name__ == '__main__':
    main()
