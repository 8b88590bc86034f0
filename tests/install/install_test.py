#!/usr/bin/env python3
"""Installs the build into a fresh prefix whose path holds a space, and starts the installed tool
the two ways a user does: through the desktop entry's Exec line and through bin/sorixupdater on
PATH. Each start must be the installed tool finding its files beside itself: it shows its window
(offscreen), takes its single-instance lock and reports no missing language file.

usage: install_test.py BUILD_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def desktop_value(text):
    """A string value of a desktop entry with its escapes (\\s \\n \\t \\r \\\\) resolved."""
    out, i = [], 0
    escapes = {'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text) and text[i + 1] in escapes:
            out.append(escapes[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def exec_arguments(value):
    """Splits an Exec value by the desktop entry's quoting rules."""
    args, current, quoted, have, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == '\\' and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current.append(value[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, have = True, True
        elif c == ' ':
            if have or current:
                args.append(''.join(current))
            current, have = [], False
        elif c == '%' and i + 1 < len(value):
            if value[i + 1] == '%':
                current.append('%')
            i += 1  # a field code stands for nothing here
        else:
            current.append(c)
        i += 1
    if quoted:
        raise ValueError('unterminated quote in Exec: ' + value)
    if have or current:
        args.append(''.join(current))
    return args


def fail(message):
    print('FAILED: ' + message)
    sys.exit(1)


def start_and_check(argv, root, label):
    runtime = os.path.join(root, 'runtime-' + label)
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env.update({'QT_QPA_PLATFORM': 'offscreen', 'XDG_RUNTIME_DIR': runtime,
                'HOME': os.path.join(root, 'home'), 'LC_ALL': 'C.UTF-8'})
    env.pop('DISPLAY', None)
    env.pop('WAYLAND_DISPLAY', None)
    err_path = os.path.join(root, label + '.err')
    with open(err_path, 'wb') as err:
        child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                 start_new_session=True)
    lock = os.path.join(runtime, 'sorix-mutex-SorixUpdater.lock')
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(lock):
            if child.poll() is not None:
                fail('%s: the tool ended with code %d before showing its window: %s' % (
                    label, child.returncode, open(err_path, errors='replace').read()))
            if time.monotonic() > deadline:
                fail('%s: the tool showed no window within 30 s' % label)
            time.sleep(0.05)
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGTERM)
        child.wait()
    said = open(err_path, errors='replace').read()
    if 'no language file' in said:
        fail('%s: the installed tool did not find its language file: %s' % (label, said))
    print('ok: %s starts the installed tool' % label)


def main():
    build = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix='sorix-install-')
    try:
        prefix = os.path.join(root, 'my prefix')
        os.mkdir(os.path.join(root, 'home'))
        subprocess.run(['cmake', '--install', build, '--prefix', prefix], check=True,
                       stdout=subprocess.DEVNULL)
        entry = os.path.join(prefix, 'share', 'applications', 'sorixupdater.desktop')
        keys = {}
        with open(entry, encoding='utf-8') as f:
            for line in f:
                if '=' in line and not line.startswith('#'):
                    key, value = line.rstrip('\n').split('=', 1)
                    keys[key] = value
        argv = exec_arguments(desktop_value(keys.get('Exec', '')))
        program = os.path.join(prefix, 'lib', 'sorixupdater', 'SorixUpdater')
        if not argv or os.path.realpath(argv[0]) != os.path.realpath(program):
            fail('Exec names %r, not the installed %s' % (argv, program))
        icon = keys.get('Icon', '')
        for size in (16, 32, 48, 256):
            png = os.path.join(prefix, 'share', 'icons', 'hicolor', '%dx%d' % (size, size),
                               'apps', icon + '.png')
            if not icon or not os.path.isfile(png):
                fail('no %d px icon %r installed for the entry' % (size, icon))
            with open(png, 'rb') as f:
                if f.read(8) != b'\x89PNG\r\n\x1a\n':
                    fail(png + ' is no PNG file')
        start_and_check(argv, root, 'desktop-entry')
        link = os.path.join(prefix, 'bin', 'sorixupdater')
        if shutil.which('sorixupdater', path=os.path.dirname(link)) is None:
            fail('no runnable sorixupdater in ' + os.path.dirname(link))
        start_and_check([link], root, 'bin-link')
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print('1 passed, 0 failed')


if __name__ == '__main__':
    main()
