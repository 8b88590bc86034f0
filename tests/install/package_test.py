#!/usr/bin/env python3
"""Builds the Debian packages from the build (cpack -G DEB), checks them (lintian, the desktop
entry, the AppStream metainfo, every file's place, owner and mode, the dependencies), installs
them into a fresh root and uses the installed tool there as an ordinary user would, in a folder
that user may not write:

- the programmer put in the user's store is the one the installed batch runner starts for the
  Update.bat that names it beside the tool;
- the installed tool, started offscreen and asked to end, saves its settings in the store, reads
  a settings file already there first, and writes nothing anywhere else;
- the whole road as that user, with the tool's code against the installed tree (the tool offers
  no way to be driven from outside): the search finds the demo device, the update starts the
  store's programmer, the settings are saved in the store (installed_road_test.cpp);
- examples/kit-consumer builds against the installed libsorixkit-dev and runs.

usage: package_test.py BUILD_DIR SOURCE_DIR
"""
import os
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
            return ['setpriv', '--reuid=%d' % UNPRIVILEGED, '--regid=%d' % UNPRIVILEGED,
                    '--clear-groups', '--']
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


def check_whole_road(root, user, build):
    """Search, update and settings through the tool's code, as the user, against the installed
    tree: the demo device on COM5 (the administrator's link in the tool's dosdevices/ leads to a
    link of the user's, which the demo device points at its terminal), the programmer in the
    store, the settings saved there."""
    tool_dir = os.path.join(root, TOOL_DIR)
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
    runtime = os.path.join(user.home, 'runtime-road')
    os.mkdir(runtime, 0o700)
    user.own(runtime)
    store = os.path.join(user.home, '.local', 'share', 'sorixupdater')
    firmware = os.path.join(user.home, 'fw.hex')
    env = user.env(runtime)
    env.update({'SORIX_INSTALLED_EXE': os.path.join(tool_dir, 'SorixUpdater'),
                'SORIX_FIRMWARE': firmware, 'SORIX_STORE': store})
    device = subprocess.Popen(user.prefix() + [os.path.join(build, 'bin', 'sorix-demo-device'),
                                               '--link', demo_link],
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        while not os.path.islink(demo_link):
            if device.poll() is not None or time.monotonic() > deadline:
                fail('the demo device did not come up')
            time.sleep(0.05)
        code, out = run(user.prefix() + [os.path.join(build, 'tests', 'install_installed_road')],
                        env=env, stdin=subprocess.DEVNULL, timeout=120)
    finally:
        if device.poll() is None:
            os.killpg(device.pid, signal.SIGTERM)
        device.wait()
    if code != 0 or '[  PASSED  ] 1 test' not in out:
        fail('the road through search, update and settings (%d):\n%s' % (code, out))
    if '100%' not in out:
        fail('the update did not run the programmer from the store:\n' + out)
    print('ok: search (demo device), update (programmer in the store) and settings (saved in the '
          'store) as an ordinary user against the installed tree')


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
        check_whole_road(root, user, build)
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
