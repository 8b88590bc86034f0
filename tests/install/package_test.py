#!/usr/bin/env python3
"""Builds the Debian packages from the build (cpack -G DEB), checks them (lintian, the desktop
entry, the AppStream metainfo, every file's place, owner and mode, the dependencies), installs
them into a fresh root and uses the installed tool there as an ordinary user would, in a folder
that user may not write:

- the programmer put in the user's store is the one the installed batch runner starts for the
  Update.bat that names it beside the tool;
- the installed tool, started offscreen and asked to end, saves its settings in the store, reads
  a settings file already there first, and writes nothing anywhere else;
- the whole road as that user, the installed tool on a private X display (Xvfb, openbox) used
  with mouse and keys (xdotool): the search finds the demo device, the update chosen in the file
  dialog runs in the tool's console window and starts the store's programmer with the file and
  the port, the settings are saved in the store;
- examples/kit-consumer builds against the installed libsorixkit-dev and runs.

usage: package_test.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

UNPRIVILEGED = 65534
TOOL_DIR = 'usr/lib/sorixupdater'
APPSTREAM_ID = 'org.sorixupdater.SorixUpdater'

# What each package must hold, and which of its files are programs (mode 0755; all else 0644).
EXPECTED = {
    'sorixupdater': {
        'files': [TOOL_DIR + '/SorixUpdater', TOOL_DIR + '/sorix-batchrun',
                  TOOL_DIR + '/sorix-console', TOOL_DIR + '/Lang/1252.ini', TOOL_DIR + '/Lang/932.ini',
                  TOOL_DIR + '/About.bmp', 'usr/share/applications/sorixupdater.desktop',
                  'usr/share/metainfo/%s.metainfo.xml' % APPSTREAM_ID,
                  'usr/share/man/man1/sorixupdater.1.gz',
                  'usr/share/doc/sorixupdater/copyright',
                  'usr/share/doc/sorixupdater/changelog.gz',
                  'usr/share/doc/sorixupdater/README.Debian'] +
                 ['usr/share/icons/hicolor/%dx%d/apps/sorixupdater.png' % (s, s)
                  for s in (16, 22, 24, 32, 48, 64, 128, 256)],
        'programs': [TOOL_DIR + '/SorixUpdater', TOOL_DIR + '/sorix-batchrun',
                     TOOL_DIR + '/sorix-console'],
        'links': {'usr/bin/sorixupdater': '../lib/sorixupdater/SorixUpdater'},
        'depends': ['libqt6core6', 'libqt6gui6', 'libqt6widgets6'],
        'recommends': ['wine', 'x-terminal-emulator'],
    },
    'libsorixkit-dev': {
        'files': ['usr/lib/libsorixkit.a', 'usr/lib/libsorix_platform_forms.a',
                  'usr/lib/libsorix_platform_os.a', 'usr/include/sorixkit/sorixkit.h',
                  'usr/include/sorixkit/HmComm.h',
                  'usr/lib/cmake/SorixKit/SorixKitConfig.cmake',
                  'usr/lib/cmake/SorixKit/SorixKitTargets.cmake',
                  'usr/share/doc/libsorixkit-dev/copyright',
                  'usr/share/doc/libsorixkit-dev/changelog.gz'],
        'programs': [],
        'links': {},
        'depends': ['qt6-base-dev'],
        'recommends': [],
    },
}


def fail(message):
    print('FAILED: ' + message)
    sys.exit(1)


def run(argv, **kwargs):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    return done.returncode, done.stdout.decode(errors='replace')


def must(argv, what, **kwargs):
    code, out = run(argv, **kwargs)
    if code != 0:
        fail('%s (%s) ended with %d:\n%s' % (what, ' '.join(argv), code, out))
    return out


def build_packages(build, out_dir):
    must(['cpack', '-G', 'DEB', '-B', out_dir], 'cpack', cwd=build)
    found = {}
    for name in os.listdir(out_dir):
        if name.endswith('.deb'):
            found[name.split('_')[0]] = os.path.join(out_dir, name)
    if sorted(found) != sorted(EXPECTED):
        fail('cpack made %s, not %s' % (sorted(found), sorted(EXPECTED)))
    return found


def check_lintian(deb):
    code, out = run(['lintian', '--fail-on', 'error,warning', deb])
    complaints = [line for line in out.splitlines() if line[:2] in ('E:', 'W:')]
    if code != 0 or complaints:
        fail('lintian on %s:\n%s' % (os.path.basename(deb), out))
    print('ok: lintian finds no error or warning in ' + os.path.basename(deb))


def field_names(value):
    """The package names of a Depends/Recommends value."""
    return [part.strip().split(' ')[0] for part in value.split(',') if part.strip()]


def check_contents(package, deb):
    want = EXPECTED[package]
    for field, names in (('Depends', want['depends']), ('Recommends', want['recommends'])):
        value = subprocess.run(['dpkg-deb', '-f', deb, field], stdout=subprocess.PIPE,
                               check=True).stdout.decode()
        missing = [n for n in names if n not in field_names(value)]
        if missing:
            fail('%s: %s %r lacks %s' % (package, field, value.strip(), missing))
    listing = must(['dpkg-deb', '-c', deb], 'dpkg-deb -c')
    files, links = set(), {}
    for line in listing.splitlines():
        parts = line.split(None, 5)
        mode, owner, path = parts[0], parts[1], parts[5]
        path = path[2:] if path.startswith('./') else path
        target = None
        if ' -> ' in path:
            path, target = path.split(' -> ', 1)
        path = path.rstrip('/')
        if owner != 'root/root':
            fail('%s: %s belongs to %s' % (package, path, owner))
        if path and not path.startswith('usr'):
            fail('%s: %s lies outside /usr' % (package, path))
        if mode[0] == 'd':
            if mode != 'drwxr-xr-x':
                fail('%s: folder %s has mode %s' % (package, path, mode))
        elif mode[0] == 'l':
            links[path] = target
        elif mode[0] == '-':
            files.add(path)
            expected = '-rwxr-xr-x' if path in want['programs'] else '-rw-r--r--'
            if mode != expected:
                fail('%s: %s has mode %s, not %s' % (package, path, mode, expected))
        else:
            fail('%s: %s is neither file, folder nor link' % (package, path))
    missing = [f for f in want['files'] if f not in files]
    if missing:
        fail('%s lacks %s' % (package, missing))
    if links != want['links']:
        fail('%s holds the links %r, not %r' % (package, links, want['links']))
    if package == 'sorixupdater':
        strays = [f for f in files if f.startswith(TOOL_DIR + '/') and
                  f not in want['files']]
        if strays:
            fail('sorixupdater holds files that are not the tool\'s: %s' % strays)
    print('ok: %s holds its %d files in their places, root-owned, with their modes' % (
        package, len(files)))


def snapshot(root, skip=()):
    """Every entry below root (but those below the skipped folders) with its size and mtime."""
    seen = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        for name in dirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), st.st_size,
                                                  st.st_mtime_ns)
    return seen


class User:
    """Runs programs as an ordinary user: user 65534 when this test runs as root, else as itself
    (the installed tree is then made read-only, as a root-owned one is to an ordinary user)."""

    def __init__(self, home):
        self.home = home
        self.root = os.geteuid() == 0

    def prefix(self):
        if self.root:
            return [shutil.which('setpriv') or 'setpriv', '--reuid=%d' % UNPRIVILEGED,
                    '--regid=%d' % UNPRIVILEGED, '--clear-groups', '--']
        return []

    def env(self, runtime):
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': self.home,
               'XDG_RUNTIME_DIR': runtime, 'QT_QPA_PLATFORM': 'offscreen', 'LC_ALL': 'C.UTF-8'}
        return env

    def own(self, path):
        if self.root:
            for folder, dirs, names in os.walk(path):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + names]:
                    os.lchown(name, UNPRIVILEGED, UNPRIVILEGED)


def utf16(text):
    return b'\xff\xfe' + text.replace('\n', '\r\n').encode('utf-16-le')


def check_programmer_from_store(root, user, build, source):
    """The batch file names the programmer beside the tool; the installed runner starts the one
    in the user's store."""
    store = os.path.join(user.home, '.local', 'share', 'sorixupdater')
    os.makedirs(store, 0o700, exist_ok=True)
    shutil.copy(os.path.join(build, 'bin', 'sorix-lpcsp'), os.path.join(store, 'lpcsp.exe'))
    os.chmod(os.path.join(store, 'lpcsp.exe'), 0o755)
    firmware = os.path.join(user.home, 'fw.hex')
    shutil.copy(os.path.join(source, 'tools', 'demo', 'sample.hex'), firmware)
    tool_dir = os.path.join(root, TOOL_DIR)
    batch = os.path.join(store, 'Update.bat')
    with open(batch, 'wb') as f:
        f.write(('@ECHO OFF\r\n"%s/lpcsp.exe" "%s" -P5:230400\r\nPAUSE\r\n' % (
            tool_dir, firmware)).encode())
    user.own(user.home)
    runtime = os.path.join(user.home, 'runtime')
    os.mkdir(runtime, 0o700)
    user.own(runtime)
    code, out = run(user.prefix() + [os.path.join(tool_dir, 'sorix-batchrun'), batch],
                    env=user.env(runtime), stdin=subprocess.DEVNULL)
    if code != 0 or '100%' not in out:
        fail('the installed runner did not run the store\'s programmer (%d):\n%s' % (code, out))
    if os.path.exists(os.path.join(tool_dir, 'lpcsp.exe')):
        fail('a programmer appeared beside the installed tool')
    print('ok: the installed batch runner starts the programmer from the user\'s store')


def run_tool_until_asked_to_end(root, user, label):
    runtime = os.path.join(user.home, 'runtime-' + label)
    os.mkdir(runtime, 0o700)
    user.own(runtime)
    err_path = os.path.join(user.home, label + '.err')
    with open(err_path, 'wb') as err:
        child = subprocess.Popen(user.prefix() + [os.path.join(root, 'usr', 'bin', 'sorixupdater')],
                                 env=user.env(runtime), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
    lock = os.path.join(runtime, 'sorix-mutex-SorixUpdater.lock')
    try:
        deadline = time.monotonic() + 60
        while not os.path.exists(lock):
            if child.poll() is not None:
                fail('%s: the installed tool ended with %d before showing its window: %s' % (
                    label, child.returncode, open(err_path, errors='replace').read()))
            if time.monotonic() > deadline:
                fail('%s: the installed tool showed no window within 60 s' % label)
            time.sleep(0.05)
        # Asked to end, the tool closes its window as the user would, and saves its settings.
        os.killpg(child.pid, signal.SIGTERM)
        child.wait(timeout=60)
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    said = open(err_path, errors='replace').read()
    os.unlink(err_path)
    if 'no language file' in said:
        fail('%s: the installed tool did not find its language file: %s' % (label, said))


def check_settings_in_store(root, user):
    store = os.path.join(user.home, '.local', 'share', 'sorixupdater')
    settings = os.path.join(store, 'SorixUpdater.ini')
    installed = snapshot(root)
    home_before = snapshot(user.home)
    run_tool_until_asked_to_end(root, user, 'first')
    if not os.path.isfile(settings):
        fail('the installed tool saved no settings in the store ' + store)
    text = open(settings, 'rb').read()
    if not text.startswith(b'\xff\xfe') or '[Main]'.encode('utf-16-le') not in text:
        fail('the store\'s settings file is not the tool\'s: %r' % text[:80])
    # A settings file of the user's is read from the store, and kept with what else it holds.
    with open(settings, 'wb') as f:
        f.write(utf16('[Main]\nX=100\nY=100\nComPort=COM7\n\n[Mine]\nkept=yes\n\n'))
    user.own(settings)
    run_tool_until_asked_to_end(root, user, 'second')
    saved = open(settings, 'rb').read()[2:].decode('utf-16-le')
    if 'ComPort=COM7' not in saved or 'kept=yes' not in saved:
        fail('the tool did not read the settings in the store first:\n' + saved)
    if snapshot(root) != installed:
        fail('the installed tree changed while the tool ran')
    changed = sorted(set(snapshot(user.home)) - set(home_before))
    if changed != ['.local', '.local/share', '.local/share/sorixupdater',
                   '.local/share/sorixupdater/SorixUpdater.ini']:
        fail('the tool wrote beyond its settings file in the store: %s' % changed)
    print('ok: the installed tool keeps its settings in the user\'s store, and nothing else')


class Desktop:
    """A private X display (Xvfb, with openbox so that each new window gets the focus) on which the
    test acts as a person would, with xdotool; every program it starts is ended on close."""

    def __init__(self, home):
        self.home = home  # the window manager's, not the user's
        self.children = []
        self.display = None

    def __enter__(self):
        missing = [p for p in ('Xvfb', 'openbox', 'xdotool', 'import') if not shutil.which(p)]
        if missing:
            fail('%s not found: scripts/install-deps.sh --tests installs them' % missing)
        read_end, write_end = os.pipe()
        self.start(['Xvfb', '-displayfd', str(write_end), '-nolisten', 'tcp', '-screen', '0',
                    '1024x768x24'], pass_fds=(write_end,))
        os.close(write_end)
        number = b''
        deadline = time.monotonic() + 30
        while not number.endswith(b'\n') and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            fail('Xvfb told no display number within 30 s')
        self.display = ':' + number.decode().strip()
        self.start(['openbox', '--sm-disable'], env=self.env())
        return self

    def __exit__(self, *unused):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()

    def env(self):
        return {'DISPLAY': self.display, 'PATH': '/usr/bin:/bin', 'HOME': self.home}

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def fail(self, message):
        shot = os.path.join(tempfile.gettempdir(), 'sorix-package-road-%d.png' % os.getpid())
        try:
            subprocess.run(['import', '-window', 'root', shot], env=self.env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            shot = 'none taken'
        fail('%s (the screen: %s)' % (message, shot))

    def xdotool(self, *args, timeout=30):
        try:
            done = subprocess.run(['xdotool'] + list(args), env=self.env(), timeout=timeout,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout.decode(errors='replace') if done.returncode == 0 else None

    def window(self, title, what):
        """The window whose title is title, waited for up to 30 s."""
        deadline = time.monotonic() + 30
        while True:
            out = self.xdotool('search', '--onlyvisible', '--name', '^%s$' % title, timeout=10)
            if out:
                return out.split()[0]
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        shown = self.xdotool('search', '--onlyvisible', '--name', '.') or ''
        names = [self.xdotool('getwindowname', w) for w in shown.split()]
        self.fail('no window "%s" (%s) came within 30 s; shown: %s' % (
            title, what, ', '.join(repr((n or '').strip()) for n in names)))

    def answer(self, title, key, what):
        """Presses key in the window titled title, and waits for it to go."""
        window = self.window(title, what)
        self.xdotool('windowactivate', '--sync', window)
        self.xdotool('key', '--clearmodifiers', key)
        deadline = time.monotonic() + 30
        while self.xdotool('getwindowname', window) is not None:
            if time.monotonic() > deadline:
                self.fail('the window "%s" (%s) stayed after %s' % (title, what, key))
            time.sleep(0.1)

    def click(self, window, x, y):
        self.xdotool('windowactivate', '--sync', window)
        self.xdotool('mousemove', '--window', window, str(x), str(y), 'click', '1')


def wait_for(condition, seconds, message, desktop):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            desktop.fail(message)
        time.sleep(0.1)


def check_whole_road_on_a_display(root, user, build):
    """The installed tool itself, on a display of its own, used with mouse and keys as a person
    would: Search finds the demo device on COM5 and selects it; Update firmware... takes the file
    typed into the file dialog and, both confirmations answered, runs Update.bat in the tool's
    console window, which starts the programmer in the store with the file and the port; closing
    the window saves the port and the place in the store, and nothing is written elsewhere."""
    tool_dir = os.path.join(root, TOOL_DIR)
    store = os.path.join(user.home, '.local', 'share', 'sorixupdater')
    firmware = os.path.join(user.home, 'fw.hex')
    # The administrator's links in the tool's dosdevices/: COM5 leads to a link of the user's,
    # which the demo device points at its terminal; every other port leads nowhere.
    dosdevices = os.path.join(tool_dir, 'dosdevices')
    demo_link = os.path.join(user.home, 'demo-com5')
    if not user.root:
        os.chmod(tool_dir, 0o755)
    os.mkdir(dosdevices, 0o755)
    for n in range(1, 21):
        os.symlink(demo_link if n == 5 else 'not-connected',
                   os.path.join(dosdevices, 'com%d' % n))
    if not user.root:
        must(['chmod', '-R', 'a-w', tool_dir], 'chmod')
    record = os.path.join(user.home, 'programmer.txt')
    # The programmer in the store notes how it was started and what it said, then ends as the
    # stand-in does.
    shutil.copy(os.path.join(build, 'bin', 'sorix-lpcsp'), os.path.join(user.home, 'sorix-lpcsp'))
    with open(os.path.join(store, 'lpcsp.exe'), 'w') as f:
        f.write('#!/bin/sh\nfor a in "$@"; do echo "arg:$a"; done >"%s"\n'
                '"%s" "$@" >>"%s" 2>&1\n' % (record, os.path.join(user.home, 'sorix-lpcsp'),
                                             record))
    os.chmod(os.path.join(store, 'lpcsp.exe'), 0o755)
    # The batch of the earlier check goes; the settings file it left (COM7) stays, to be changed.
    if os.path.exists(os.path.join(store, 'Update.bat')):
        os.unlink(os.path.join(store, 'Update.bat'))
    # No terminal emulator to be found: the batch must come up in the tool's own console window.
    empty_bin = os.path.join(user.home, 'no-programs')
    os.mkdir(empty_bin, 0o755)
    runtime = os.path.join(user.home, 'runtime-display')
    os.mkdir(runtime, 0o700)
    user.own(user.home)
    installed = snapshot(root, skip=(os.path.join(tool_dir, 'dosdevices'),))
    home_before = snapshot(user.home, skip=(runtime,))
    desktop_home = os.path.join(os.path.dirname(user.home), 'desktop')
    os.mkdir(desktop_home, 0o700)
    with Desktop(desktop_home) as desktop:
        env = {'PATH': empty_bin, 'HOME': user.home, 'XDG_RUNTIME_DIR': runtime,
               'DISPLAY': desktop.display, 'LC_ALL': 'C.UTF-8'}
        desktop.start(user.prefix() + [os.path.join(build, 'bin', 'sorix-demo-device'),
                       '--link', demo_link], env=env)
        wait_for(lambda: os.path.islink(demo_link), 30, 'the demo device did not come up',
                 desktop)
        tool = desktop.start(user.prefix() + [os.path.join(tool_dir, 'SorixUpdater')], env=env)
        main = desktop.window('SorixUpdater 140309', 'the tool')
        desktop.click(main, 132, 38)  # Search
        desktop.answer('Confirm', 'alt+y', 'start the search')
        desktop.answer('Search result', 'Return', 'the device found')
        desktop.click(main, 76, 124)  # Update firmware...
        desktop.answer('Confirm', 'alt+y', 'rewrite the firmware')
        dialog = desktop.window('Select the firmware file', 'the file dialog')
        desktop.xdotool('windowactivate', '--sync', dialog)
        desktop.xdotool('type', '--delay', '20', firmware)
        desktop.xdotool('key', 'Return')
        desktop.answer('Confirm', 'alt+y', 'program this file')
        wait_for(lambda: '100%' in read_text(record), 60,
                 'the programmer in the store did not finish: ' + read_text(record), desktop)
        args = [line[4:] for line in read_text(record).splitlines() if line.startswith('arg:')]
        if args != [firmware, '-P5:230400']:
            desktop.fail('the programmer was started with %r' % args)
        batch = read_text(os.path.join(store, 'Update.bat'))
        if '"%s/lpcsp.exe" "%s" -P5:230400' % (tool_dir, firmware) not in batch:
            desktop.fail('the batch in the store does not name the programmer beside the '
                         'tool:\n' + batch)
        # The tool's console window, titled with the batch as the command names it, waits for a
        # key at the batch's PAUSE and goes when the batch has ended.
        desktop.answer(re.escape(os.path.join(store, 'Update.bat')), 'Return',
                       'the console window running the batch, at its pause')
        desktop.xdotool('windowactivate', '--sync', main)
        desktop.xdotool('key', '--clearmodifiers', 'alt+F4')
        wait_for(lambda: tool.poll() is not None, 30, 'the tool did not end when its window was '
                 'closed', desktop)
        if tool.returncode != 0:
            fail('the tool ended with %d' % tool.returncode)
    settings = os.path.join(store, 'SorixUpdater.ini')
    saved = open(settings, 'rb').read()
    if not saved.startswith(b'\xff\xfe'):
        fail('the settings file is not UTF-16 LE with its mark: %r' % saved[:40])
    text = saved[2:].decode('utf-16-le')
    lines = text.split('\r\n')
    if lines[0] != '[Main]' or 'ComPort=COM5' not in lines or not any(
            l.startswith('X=') for l in lines) or not any(l.startswith('Y=') for l in lines):
        fail('the settings saved hold no [Main] with the port and the place:\n' + text)
    if snapshot(root, skip=(os.path.join(tool_dir, 'dosdevices'),)) != installed:
        fail('the installed tree changed while the tool ran')
    added = sorted(set(snapshot(user.home, skip=(runtime,))) - set(home_before))
    # Besides the store: the demo device's link, the programmer's notes, and the file dialog's
    # memory of the last folder, which Qt keeps in the user's configuration.
    allowed = {'.local/share/sorixupdater/SorixUpdater.ini',
               '.local/share/sorixupdater/Update.bat', 'demo-com5', 'programmer.txt', '.config',
               '.config/QtProject.conf'}
    strays = [a for a in added if a not in allowed]
    if strays:
        fail('the tool wrote outside its store: %s' % strays)
    print('ok: the installed tool on a display, used with mouse and keys: the search selects the '
          'demo device on COM5, the update runs the programmer in the store in the tool\'s '
          'console window, and the settings are saved in the store')


def read_text(path):
    try:
        return open(path, errors='replace').read()
    except OSError:
        return ''


def main():
    build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix='sorix-package-')
    os.chmod(work, 0o755)  # the ordinary user passes through to its home below
    try:
        debs = build_packages(build, os.path.join(work, 'packages'))
        for package, deb in sorted(debs.items()):
            check_lintian(deb)
            check_contents(package, deb)
        root = os.path.join(work, 'root')
        os.mkdir(root, 0o755)
        for deb in debs.values():
            must(['dpkg-deb', '-x', deb, root], 'dpkg-deb -x')
        must(['desktop-file-validate',
              os.path.join(root, 'usr/share/applications/sorixupdater.desktop')],
             'desktop-file-validate')
        must(['appstreamcli', 'validate', '--no-net',
              os.path.join(root, 'usr/share/metainfo/%s.metainfo.xml' % APPSTREAM_ID)],
             'appstreamcli validate')
        print('ok: desktop-file-validate and appstreamcli validate pass')
        home = os.path.join(work, 'home')
        os.mkdir(home, 0o755)
        user = User(home)
        user.own(home)
        if not user.root:  # stands for a root-owned tree: the user may not write in it
            must(['chmod', '-R', 'a-w', root], 'chmod')
        check_settings_in_store(root, user)
        check_programmer_from_store(root, user, build, source)
        check_whole_road_on_a_display(root, user, build)
        must(['cmake', '-DBUILD_DIR=' + build, '-DSOURCE_DIR=' + source,
              '-DWORK_DIR=' + os.path.join(work, 'consumer'),
              '-DPREFIX=' + os.path.join(root, 'usr'),
              '-P', os.path.join(source, 'tests', 'install', 'kit_package_test.cmake')],
             'the kit consumer against the installed libsorixkit-dev')
        print('ok: examples/kit-consumer builds against the installed libsorixkit-dev and runs')
    finally:
        subprocess.run(['chmod', '-R', 'u+w', work])
        shutil.rmtree(work, ignore_errors=True)
    print('passed')


if __name__ == '__main__':
    main()
