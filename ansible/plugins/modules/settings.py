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
  - A printer cannot be read back. C(qvset) keeps a journal of every job it sent; a device whose last job went well,
    was delivered whole (the printer confirmed every byte) and had the same model and the same bytes is left alone
    and reported unchanged. qvset remembers what it sent; it cannot see a printer reset by hand (use I(force)
    then).
  - In check mode nothing is written; the module reports which devices would change. In diff mode it shows, for
    each device that changes, the settings of its last job (read from the journal before writing) and those it
    gets now, both as C(qvset show) says them with their bytes, so that a setting that stays is an unchanged line.
    When that job failed or was not delivered whole, or the journal cannot be read, the diff says so instead.
  - The serial line options (I(baud), I(data_bits), I(parity), I(stop_bits), I(flow)) set up the lines qvset sets
    up, those of serial devices and of C(rfc2217://). A device of another kind with one of them fails the task before anything
    is written (I(baud) is also taken for C(socket://)).
  - I(model), I(settings) and I(profile) follow C(--) on qvset's command line. Whatever they hold, qvset takes
    them for the model, settings and profile they are, never for options, and refuses one it does not know
    (a setting C(-d), say) before anything is written.
  - A profile the host does not have yet is given as I(profile_content), read on the controller (with a
    C(file) lookup, say); qvset reads it on its standard input. In check mode this previews a new profile
    before it is copied to the host.
options:
  devices:
    description:
      - The device addresses on the host, as C(qvset -d) takes them (C(/dev/ttyS0), C(/dev/usb/lp0), C(usb),
        C(socket://10.0.0.5:9100), C(file:PATH)). A device that begins with C(-) fails the task before qvset runs; no printer is
        named so, and C(-), qvset's standard output, carries its answer here.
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
  profile_content:
    description:
      - The text of a profile, instead of I(profile), I(model) and I(settings), for a profile that is not on the
        host, such as one read on the controller with C(lookup('file', 'shop.profile')). qvset reads it on its
        standard input, checks it as it checks a file, and writes the same bytes.
    type: str
    version_added: "1.1.0"
  baud:
    description:
      - The serial line's speed, as C(qvset --baud) takes it; qvset's default (9600) when not given.
      - For serial lines and C(rfc2217://) devices, and for C(socket://) ones, where qvset waits the time the job
        takes on the serial line behind a device server at this speed.
    type: int
    choices: [300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400]
    version_added: "1.1.0"
  data_bits:
    description:
      - The serial line's data bits, as C(qvset --data-bits); 8 when not given. Serial lines and C(rfc2217://) only.
    type: int
    choices: [5, 6, 7, 8]
    version_added: "1.1.0"
  parity:
    description:
      - The serial line's parity, as C(qvset --parity); none when not given. Serial lines and C(rfc2217://) only.
    type: str
    choices: [n, o, e, m, s]
    version_added: "1.1.0"
  stop_bits:
    description:
      - The serial line's stop bits, as C(qvset --stop-bits); 1 when not given. Serial lines and C(rfc2217://) only.
    type: int
    choices: [1, 2]
    version_added: "1.1.0"
  flow:
    description:
      - The serial line's flow control, as C(qvset --flow). When not given the port keeps the flow control it has.
        Serial lines and C(rfc2217://) only.
    type: str
    choices: [none, xonxoff, rtscts]
    version_added: "1.1.0"
  force:
    description:
      - Write every device, even one whose journal says it was given this very job last time.
    type: bool
    default: false
  journal:
    description:
      - The journal qvset keeps and reads. By default qvset's own (C($XDG_STATE_HOME/qvset/journal.sqlite),
        C(/var/lib/qvset/journal.sqlite) for root).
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
  - The task fails, too, when qvset's standard output is not its JSON document for the devices asked, in that
    order (a C(qvset) that is another program, say). C(changed) is never guessed from an answer qvset did not
    give.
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

- name: What the printer would get from the controller's new profile, not yet on the host (run with --check --diff)
  qvsetup.printers.settings:
    devices: [/dev/usb/lp0]
    profile_content: "{{ lookup('file', 'shop.profile') }}"

- name: A printer on a USB serial adapter at 19200 baud, 7E1, XON/XOFF
  qvsetup.printers.settings:
    devices: [/dev/ttyUSB0]
    profile: /etc/qvsetup/shop.profile
    baud: 19200
    data_bits: 7
    parity: e
    flow: xonxoff
'''

RETURN = r'''
devices:
  description: What became of each device, as C(qvset --json) reports it (see C(docs/json.md) in this collection).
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
      hint: null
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

import hashlib
import json
import re

from ansible.module_utils.basic import AnsibleModule

# The serial line options: the module's name, qvset's flag.
LINE_OPTIONS = [('baud', '--baud'), ('data_bits', '--data-bits'), ('parity', '--parity'), ('stop_bits', '--stop-bits'),
                ('flow', '--flow')]


def line_kind(device):
    """What qvset makes of the address as far as line options go: 'serial' for the lines it sets up, 'socket' for
    raw TCP (the speed only sets how long qvset waits for the line behind it), else 'none'. The forms are those of
    qvset devices --forms on Linux, where the module runs; a name no other form takes is a serial line."""
    if device.startswith(('serial:', 'rfc2217://')):
        return 'serial'
    if device.startswith('socket://'):
        return 'socket'
    if (device.startswith(('file:', 'cups:', 'parallel:')) or device.lower() == 'usb'
            or re.match(r'/dev/(usb/)?lp', device)):
        return 'none'
    return 'serial'


def line_misuse(params):
    """The first line option given for a device that has no such line, as a message; None when all fit."""
    for name, dummy in LINE_OPTIONS:
        if params[name] is None:
            continue
        for device in params['devices']:
            kind = line_kind(device)
            if kind == 'serial' or (kind == 'socket' and name == 'baud'):
                continue
            if kind == 'socket':
                return '%s: %s is raw TCP, whose serial server sets its own line; rfc2217:// lets qvset set it ' \
                       '(baud alone is taken there, for the time the job takes on that line)' % (name, device)
            return '%s: %s is no serial line; the line options are for serial devices and rfc2217://' % (name, device)
    return None


def run_json(module, cmd, data=None):
    """qvset's answer, its status, standard output and standard error; the answer is None when it is no JSON
    object. data, when given, is qvset's standard input, with a line end after it (so that an empty text too
    reaches qvset as one)."""
    rc, out, err = module.run_command(cmd, data=None if data is None else data + '\n', binary_data=True,
                                      environ_update={'LC_ALL': 'C.UTF-8'})
    try:
        answer = json.loads(out)
    except ValueError:
        answer = None
    return (answer if isinstance(answer, dict) else None), rc, out, err


def not_answered(rc, out):
    """The message for an output that is not qvset's JSON document."""
    out = out.strip()
    if not out:
        return 'qvset did not answer with its JSON document (exit %d, no output)' % rc
    return 'qvset did not answer with its JSON document (exit %d, output: %s)' % (
        rc, out if len(out) <= 300 else out[:300] + '...')


def answer_problem(answer, rc, out, devices, check, profile_only):
    """What is wrong with qvset's answer to the job (exit 0) as a message; None when it is qvset's JSON document
    for the devices asked, in order: each with device and changed, and ok outside check mode. A check of the
    profile alone (apply --check without --if-changed) is answered with the profile found valid instead."""
    if answer is None:
        return not_answered(rc, out)
    if profile_only:
        return None if answer.get('valid') is True else not_answered(rc, out)
    entries = answer.get('devices')
    if not isinstance(entries, list) or not all(isinstance(d, dict) for d in entries):
        return not_answered(rc, out)
    named = [d.get('device') for d in entries]
    if named != list(devices):
        return 'qvset answered for %s, not for %s as asked (exit %d)' % (
            ', '.join(str(n) for n in named) or 'no device', ', '.join(devices), rc)
    flags = ('changed',) if check else ('ok', 'changed')
    if not all(isinstance(d.get(f), bool) for d in entries for f in flags):
        return not_answered(rc, out)
    return None


def failure_message(answer, rc, out, err):
    """qvset's own words: the failed devices' errors, the error document's message, or else standard error."""
    if answer is not None:
        entries = answer.get('devices') if isinstance(answer.get('devices'), list) else []
        # An open failure carries the doctor's hint (its cause and fix, or the doctor's command).
        failed = ['%s: %s' % (d.get('device'), d.get('error')) + ('; %s' % d['hint'] if d.get('hint') else '')
                  for d in entries if isinstance(d, dict) and d.get('ok') is False]
        if failed:
            return '; '.join(failed)
        if isinstance(answer.get('error'), dict) and answer['error'].get('message'):
            return answer['error']['message']
    return err.strip() or not_answered(rc, out)


def profile_settings(text):
    """The models and settings of a profile's text, in order, for the diff only: [(model, [setting, ...]), ...]."""
    groups = []
    for line in text.lstrip(u'\ufeff').splitlines():
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == 'model' and len(words) == 2:
            groups.append((words[1], []))
        elif groups:
            groups[-1][1].append('='.join(part.strip() for part in line.split('=', 1)))
    return groups


class Shower(object):
    """qvset show, asked once for each model and settings: [(setting as qvset says it, its writes), ...], or None
    when qvset refuses them (a setting this qvset no longer knows)."""

    def __init__(self, module, qvset):
        self.module, self.qvset, self.known = module, qvset, {}

    def writes(self, model, settings):
        key = (model, tuple(settings))
        if key not in self.known:
            answer, rc, dummy, dummy = run_json(self.module, [self.qvset, '--json', 'show', '--', model] + list(settings))
            said = answer.get('settings') if answer is not None else None
            ok = (rc == 0 and isinstance(said, list) and len(said) == len(settings)
                  and all(isinstance(s, dict) and isinstance(s.get('writes', []), list) for s in said))
            self.known[key] = [(s.get('setting'), s.get('writes', [])) for s in said] if ok else None
        return self.known[key]


def digest(shown_settings):
    """The SHA-256 of the bytes the settings write, as the journal keeps it."""
    hexes = ' '.join(w for dummy, writes in shown_settings for w in writes)
    return hashlib.sha256(bytes(bytearray.fromhex(hexes))).hexdigest()


def grouped(job):
    """A journal entry's settings under their models, [(model, [setting, ...]), ...], as its models (one a setting)
    say; None for an entry without them (of a qvset before they were kept). A last "... N more" stays with the
    settings before it."""
    settings = list(job.get('settings') or [])
    models = job.get('models')
    if not isinstance(models, list) or not settings or len(models) != len(settings):
        return None
    groups = []
    for model, setting in zip(models, settings):
        if groups and (model == groups[-1][0] or not model):
            groups[-1][1].append(setting)
        elif model:
            groups.append((model, [setting]))
        else:
            return None
    return groups


def given_back(shower, job, most=10000):
    """A journal entry's settings given back to its models, [(model, [setting, ...]), ...], such that qvset show
    makes of them the very bytes the entry's digest is of; None when no way does. An entry names each setting's
    model; one of an older qvset joins the models of a job with commas and its settings in one list, in order, so
    each setting goes to its model or a later one."""
    models = [m for m in (job.get('model') or '').split(',') if m]
    settings = list(job.get('settings') or [])
    want, size = job.get('sha256'), job.get('bytes')
    if not models or not want:
        return None
    groups = grouped(job)
    if groups is not None:
        said = [shower.writes(m, s) for m, s in groups]
        if any(w is None for w in said):
            return None
        return groups if digest([x for w in said for x in w]) == want else None
    if len(models) == 1:
        w = shower.writes(models[0], settings)
        return [(models[0], settings)] if w is not None and digest(w) == want else None
    tried = [0]

    def walk(i, first, groups, said):
        if i == len(settings):
            tried[0] += 1
            return groups if digest(said) == want else None
        for j in range(first, len(models)):
            w = shower.writes(models[j], [settings[i]])
            if w is None or tried[0] >= most:
                continue
            if isinstance(size, int) and sum(len(x.split()) for dummy, ws in said + w for x in ws) > size:
                continue  # more bytes than the job sent
            if groups and groups[-1][0] == j:
                grown = groups[:-1] + [(j, groups[-1][1] + [settings[i]])]
            else:
                grown = groups + [(j, [settings[i]])]
            found = walk(i + 1, j, grown, said + w)
            if found:
                return found
        return None

    try:
        found = walk(0, 0, [], [])
    except RuntimeError:  # deeper than Python goes: a job of very many settings
        found = None
    return [(models[j], s) for j, s in found] if found else None


def shown(shower, groups, with_bytes):
    """The settings as qvset show says them, one a line, each with the bytes it writes when with_bytes."""
    lines = []
    for model, settings in groups:
        if not settings:
            continue
        lines.append('model %s' % model)
        said = shower.writes(model, settings) if with_bytes else None
        if said:
            lines += ['%s  # %s' % (setting, ' | '.join(writes)) for setting, writes in said]
        else:
            lines += settings
    return ''.join('%s\n' % line for line in lines)


def last_job(module, qvset, journal, device):
    """The device's last job as qvset history gives it when it went well and was delivered whole; None when it has
    none; else a text saying why what the printer holds is not known (the job failed, or was not delivered whole,
    or the journal cannot be read)."""
    cmd = [qvset, '--json', 'history', '-d', device]
    if journal:
        cmd.append('--journal=%s' % journal)
    answer, rc, dummy, dummy = run_json(module, cmd)
    jobs = answer.get('devices') if answer is not None else None
    if rc != 0 or not isinstance(jobs, list) or not all(isinstance(j, dict) for j in jobs):
        return 'unknown: the journal cannot be read'
    if not jobs:
        return None
    last = jobs[-1]
    if not last.get('ok'):
        return 'its last job failed; what it holds is not known'
    # A qvset before "delivered" was kept says nothing of it: its ok is all there is.
    if last.get('delivered', True) is False:
        return 'its last job was not delivered whole; what it holds is not known'
    return last


def profile_text(params):
    """The text of the profile the job writes: profile_content, or the file profile names."""
    if params['profile_content'] is not None:
        return params['profile_content']
    with open(params['profile'], 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def diffs(module, qvset, params, before, changed):
    """One diff a changed device: its last job, delivered whole, against the settings it gets, in the same form."""
    shower = Shower(module, qvset)
    if params['model'] is None:
        after = profile_settings(profile_text(params))
    else:
        after = [(params['model'], params['settings'])]
    # Bytes on both sides or on neither, so that a setting that stays is the same line.
    after_bytes = all(shower.writes(m, s) is not None for m, s in after if s)
    result = []
    for device in changed:
        job = before.get(device)
        header = '%s (last given)' % device
        if isinstance(job, dict):
            groups = given_back(shower, job) if after_bytes else None
            with_bytes = groups is not None
            old = shown(shower, groups or grouped(job) or [(job.get('model'), job.get('settings') or [])], with_bytes)
        else:
            with_bytes, old = after_bytes, ''
            if job:
                header = '%s (%s)' % (device, job)
        result.append(dict(before_header=header, after_header='%s (now)' % device, before=old,
                           after=shown(shower, after, with_bytes)))
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            devices=dict(type='list', elements='str', required=True),
            model=dict(type='str'),
            settings=dict(type='list', elements='str'),
            profile=dict(type='path'),
            profile_content=dict(type='str'),
            baud=dict(type='int', choices=[300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400]),
            data_bits=dict(type='int', choices=[5, 6, 7, 8]),
            parity=dict(type='str', choices=['n', 'o', 'e', 'm', 's']),
            stop_bits=dict(type='int', choices=[1, 2]),
            flow=dict(type='str', choices=['none', 'xonxoff', 'rtscts']),
            force=dict(type='bool', default=False),
            journal=dict(type='path'),
            qvset=dict(type='str', default='qvset'),
        ),
        mutually_exclusive=[('profile', 'model'), ('profile', 'settings'), ('profile_content', 'profile'),
                            ('profile_content', 'model'), ('profile_content', 'settings')],
        required_one_of=[('profile', 'profile_content', 'model')],
        required_together=[('model', 'settings')],
        supports_check_mode=True,
    )
    p = module.params
    if not p['devices']:
        module.fail_json(msg='devices: at least one device is needed')
    for device in p['devices']:
        if device.startswith('-'):
            module.fail_json(msg="device '%s' begins with '-'" % device)
    misuse = line_misuse(p)
    if misuse:
        module.fail_json(msg=misuse)
    qvset = module.get_bin_path(p['qvset'], required=True) if '/' not in p['qvset'] else p['qvset']

    # A profile's text is read by qvset on its standard input, named "-".
    content = p['profile_content']
    profile = '-' if content is not None else p['profile']
    cmd = [qvset, '--json', 'apply' if profile is not None else 'send']
    for device in p['devices']:
        cmd += ['-d', device]
    for name, flag in LINE_OPTIONS:
        if p[name] is not None:
            cmd += [flag, str(p[name])]
    if p['journal']:
        cmd.append('--journal=%s' % p['journal'])
    if not p['force']:
        cmd.append('--if-changed')
    if module.check_mode:
        cmd.append('--check')
    # After "--" qvset takes every word as the model, a setting or the profile, never as an option.
    cmd += ['--'] + ([profile] if profile is not None else [p['model']] + p['settings'])

    # What each device was last given, read before this job joins the journal.
    before = dict((d, last_job(module, qvset, p['journal'], d)) for d in p['devices']) if module._diff else {}

    answer, rc, out, err = run_json(module, cmd, content)
    profile_only = module.check_mode and p['force'] and profile is not None
    problem = answer_problem(answer, rc, out, p['devices'], module.check_mode, profile_only) if rc == 0 else None
    devices = answer.get('devices') if answer is not None and not problem else None
    devices = [d for d in devices if isinstance(d, dict)] if isinstance(devices, list) else []
    changed_devices = [d.get('device') for d in devices if d.get('changed')]
    if profile_only and rc == 0 and not problem:
        # apply --check without --if-changed checks the profile only: every device would be written.
        devices = [dict(device=d, changed=True) for d in p['devices']]
        changed_devices = list(p['devices'])
    result = dict(changed=bool(changed_devices), devices=devices, changed_devices=changed_devices, status=rc,
                  cmd=cmd, stderr=err)
    if problem:
        module.fail_json(msg=problem, **result)
    if rc != 0 or any(d.get('ok') is False for d in devices):
        module.fail_json(msg=failure_message(answer, rc, out, err), **result)

    if module._diff and changed_devices:
        result['diff'] = diffs(module, qvset, p, before, changed_devices)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
