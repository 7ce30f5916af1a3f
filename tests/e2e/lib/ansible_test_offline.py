"""ansible-test with the sanity tests' requirements taken from Debian's packages.

ansible-test makes a virtual environment for each sanity test and installs pinned
versions into it from the network; offline, the tests run instead with this
interpreter and the packages Debian installed (pylint, yamllint, pycodestyle,
voluptuous, ...). Run as: /usr/bin/python3 ansible_test_offline.py sanity ...
"""
import importlib
import pkgutil
import sys

import ansible_test._internal.commands.sanity as sanity
from ansible_test._internal.host_configs import VirtualPythonConfig


def debian_python(args, python, name, coverage=False, minimize=False):  # pylint: disable=unused-argument
    return VirtualPythonConfig(version=python.version, path=sys.executable)


def debian_yaml(python):  # pylint: disable=unused-argument
    import yaml  # pylint: disable=import-outside-toplevel
    return hasattr(yaml, 'CLoader')


REPLACED = {'create_sanity_virtualenv': debian_python, 'check_sanity_virtualenv_yaml': debian_yaml}
for name, replacement in REPLACED.items():
    setattr(sanity, name, replacement)
for module in pkgutil.iter_modules(sanity.__path__):
    loaded = importlib.import_module(sanity.__name__ + '.' + module.name)
    for name, replacement in REPLACED.items():
        if hasattr(loaded, name):
            setattr(loaded, name, replacement)

from ansible_test._internal import main  # noqa: E402  pylint: disable=wrong-import-position

main(sys.argv)
