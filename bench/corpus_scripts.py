"""The corpus scripts of bench/ loaded as modules, for the scripts that build
on them: their names have hyphens, so no import statement reaches them."""
import importlib.machinery
import os
import types

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, file):
    module = types.ModuleType(name)
    module.__file__ = os.path.join(HERE, file)
    importlib.machinery.SourceFileLoader(name, module.__file__).exec_module(module)
    return module
