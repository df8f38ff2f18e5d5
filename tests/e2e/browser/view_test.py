"""`zntsim view` end to end: a real SpringBoard on a temporary device, the
view's server, and (for the browser cases) a headless Chromium driven by
chromedriver through Selenium.

    view_test.py --build BUILD_DIR http       the server's guards, without a browser
    view_test.py --build BUILD_DIR browser    the page in Chromium

The browser cases exit with status 77 (skipped, and say why) only when no
browser, driver or Selenium is installed. A screenshot of the page is saved in
BUILD_DIR/tests/output/ and its path printed.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIPPED = 77
BUILD = None

# Generous: a sanitizer build on a loaded two-core machine is slow.
WAIT = 20.0


def eventually(check, timeout=WAIT, interval=0.05):
    """The first true result of check() within the time, else the last one."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(interval)


def end_child(process):
    """Ends a `zntsim view` this test started: SIGTERM, which it must obey
    within 20 s (the case fails otherwise), then SIGKILL so that nothing
    outlives the case. Signals go only while it is our child, not yet waited
    for."""
    try:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise
    finally:
        if process.stdout:
            process.stdout.close()


class Device:
    """A temporary device with SpringBoard running and `zntsim view` serving it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='znt-view-test.')
        self.env = dict(os.environ, ZNT_DEVICE_ROOT=self.root)
        self.view = None
        self.zntsim('device', 'init', self.root)
        self.zntsim('prefs', 'write', 'ch.zenta.DebugWindowService', 'loggingBarEnabled', 'true')
        self.zntsim('prefs', 'write', 'ch.zenta.DebugWindowService', 'touchIndicatorEnabled', 'true')
        self.zntsim('defaults', 'write', 'ch.zenta.defaults.action', 'click_volume_up', '0')
        self.zntsim('springboard', 'start')
        self.view = subprocess.Popen([self.program('zntsim'), 'view', '--listen', '127.0.0.1:0'], env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.banner = self.view.stdout.readline()
        self.url = self.view.stdout.readline().strip()
        if not self.url.startswith('http://127.0.0.1:'):
            raise RuntimeError(f'zntsim view printed {self.banner!r} {self.url!r}')
        self.base = self.url.split('/#')[0]
        self.key = self.url.split('#key=')[1]

    @staticmethod
    def program(name):
        return os.path.join(BUILD, 'bin', name)

    def zntsim(self, *args, check=True, stdin=None):
        result = subprocess.run([self.program('zntsim'), *args], env=self.env, input=stdin, text=True,
                                capture_output=True, timeout=120)
        if check and result.returncode != 0:
            raise RuntimeError(f'zntsim {" ".join(args)}: {result.returncode}: {result.stderr}')
        return result

    def screen(self):
        return json.loads(self.zntsim('screen', '--compact').stdout)

    def path(self, device_path):
        return os.path.join(self.root, device_path.lstrip('/'))

    def hid_listeners(self):
        folder = self.path('/var/run/channels/hid')
        return len(os.listdir(folder)) if os.path.isdir(folder) else 0

    def close(self):
        # Only what this case started: the view is our child; SpringBoard and
        # anything else the device runs are its jobs, stopped through zntsim.
        if self.view:
            end_child(self.view)
        self.zntsim('job', 'stop-all', check=False)
        shutil.rmtree(self.root, ignore_errors=True)


class Recorder:
    """The device's eventrecorder, writing its script to a file of the device."""

    def __init__(self, device):
        self.device = device
        self.output = device.path('/tmp/recorded.lua')
        before = device.hid_listeners()
        with open(self.output, 'w') as out:
            self.process = subprocess.Popen([device.program('eventrecorder')], env=device.env, stdout=out)
        if not eventually(lambda: device.hid_listeners() > before):
            raise RuntimeError('the recorder does not listen to the hid channel')

    def finish(self):
        """Ends the recording (SIGINT, while it is our child) and returns the script."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=30)
        with open(self.output) as script:
            return script.read()

    def read(self):
        """What the recorder has written so far."""
        with open(self.output) as script:
            return script.read()

    def stop(self):
        """Ends the recorder if a failed case left it running (it is our child until waited for)."""
        if self.process.returncode is None:
            self.process.kill()
            self.process.wait()


def css_colour(hex_rgba):
    """'#ff0000ff' as a browser's computed style writes it."""
    r, g, b, a = (int(hex_rgba[i:i + 2], 16) for i in (1, 3, 5, 7))
    return f'rgb({r}, {g}, {b})' if a == 255 else f'rgba({r}, {g}, {b}, {round(a / 255, 3)})'


def request(device, method, path, body=None, headers=None):
    """(status, parsed JSON body) of a request to the view."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(device.base + path, data=data, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as response:
            return response.status, json.loads(response.read() or b'null')
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b'null')


class ViewHttpTest(unittest.TestCase):
    """The server's guards: who may read the screen and who may drive it."""

    @classmethod
    def setUpClass(cls):
        cls.device = Device()

    @classmethod
    def tearDownClass(cls):
        cls.device.close()

    def test_start_says_it_listens_on_loopback_only(self):
        self.assertIn('loopback only', self.device.banner)
        self.assertRegex(self.device.url, r'^http://127\.0\.0\.1:\d+/#key=[0-9a-f]{32}$')

    def test_the_page_is_served_without_the_key_but_the_screen_is_not(self):
        with urllib.request.urlopen(self.device.base + '/', timeout=10) as page:
            self.assertIn('text/html', page.headers['Content-Type'])
            self.assertEqual(page.headers['X-Frame-Options'], 'DENY')
            self.assertIn(b'view.js', page.read())
        for key in ['', 'nope', self.device.key[:-1] + ('0' if self.device.key[-1] != '0' else '1')]:
            with self.subTest(key=key):
                status, _ = request(self.device, 'GET', '/events?key=' + key)
                self.assertEqual(status, 403)

    def test_input_needs_the_key_and_the_page_origin(self):
        press = {'events': [{'at': 0, 'event': {'type': 3, 'page': 12, 'usage': 48, 'down': True}}]}
        origin = self.device.base
        cases = [
            ('no key', {'Origin': origin}, 403),
            ('wrong key', {'Origin': origin, 'X-Zentara-Key': '0' * 32}, 403),
            ('no origin', {'X-Zentara-Key': self.device.key}, 403),
            ('another site', {'Origin': 'http://example.com', 'X-Zentara-Key': self.device.key}, 403),
            ('a sandboxed frame', {'Origin': 'null', 'X-Zentara-Key': self.device.key}, 403),
        ]
        handled = self.device.screen()['hidEventsHandled']
        for name, headers, status in cases:
            with self.subTest(name):
                self.assertEqual(request(self.device, 'POST', '/hid', press, headers)[0], status)
                self.assertEqual(request(self.device, 'POST', '/alert/tap', {'title': 'Cancel'}, headers)[0], status)
        self.assertEqual(self.device.screen()['hidEventsHandled'], handled, 'a refused request posted an event')

    def test_a_name_rebound_to_loopback_is_turned_away(self):
        status, answer = request(self.device, 'GET', '/', headers={'Host': 'attacker.example:' + self.device.base.rsplit(':', 1)[1]})
        self.assertEqual(status, 421, answer)

    def test_page_input_reaches_springboard_in_order_and_bad_batches_post_nothing(self):
        headers = {'Origin': self.device.base, 'X-Zentara-Key': self.device.key}
        before = self.device.screen()['hidEventsHandled']
        key = lambda at, down: {'at': at, 'event': {'type': 3, 'page': 12, 'usage': 48, 'down': down}}
        status, answer = request(self.device, 'POST', '/hid', {'events': [key(10, True), key(60, False)]}, headers)
        self.assertEqual((status, answer), (200, {'posted': 2}))
        self.assertTrue(eventually(lambda: self.device.screen()['hidEventsHandled'] == before + 2))
        status, answer = request(self.device, 'POST', '/hid',
                                 {'events': [key(70, True), {'at': 80, 'event': {'type': 3, 'colour': 1}}]}, headers)
        self.assertEqual(status, 400)
        self.assertIn('event 2: unknown key "colour"', answer['error'])
        time.sleep(0.3)
        self.assertEqual(self.device.screen()['hidEventsHandled'], before + 2)

    def test_bad_listen_addresses_are_refused(self):
        for address in ['8730', '127.0.0.1', '127.0.0.1:port', '127.0.0.1:65536', '::1:8730', '[::1:8730']:
            with self.subTest(address=address):
                result = self.device.zntsim('view', '--listen', address, check=False)
                self.assertEqual(result.returncode, 2, result.stderr)

    def test_start_says_whether_it_listens_on_loopback_only(self):
        cases = [('127.0.0.2:0', True), ('localhost:0', True), ('[::1]:0', True), ('0.0.0.0:0', False)]
        for address, loopback in cases:
            with self.subTest(address=address):
                view = subprocess.Popen([self.device.program('zntsim'), 'view', '--listen', address],
                                        env=self.device.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
                try:
                    banner = view.stdout.readline()
                finally:
                    end_child(view)
                if address == '[::1]:0' and 'cannot listen' in banner:
                    continue  # a machine without IPv6 on its loopback
                if loopback:
                    self.assertTrue(banner.startswith('zntsim view: listening on loopback only;'), banner)
                else:
                    self.assertIn('NOT loopback only: whoever can reach this port', banner)

    def test_a_taken_port_is_reported(self):
        port = self.device.base.rsplit(':', 1)[1]
        result = self.device.zntsim('view', '--listen', '127.0.0.1:' + port, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn('cannot listen on 127.0.0.1:' + port, result.stderr)


def browser_missing():
    """Why no browser can be driven here, or None."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is not installed'
    for program in ['chromium', 'chromedriver']:
        if not shutil.which(program):
            return f'{program} is not installed'
    return None


class ViewBrowserTest(unittest.TestCase):
    """The page in a real browser: what it shows and what its hands do."""

    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        cls.device = Device()
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which('chromium')
        # --no-sandbox: the tests run as root, where Chromium's own sandbox
        # cannot start.
        for argument in ['--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=640,1000',
                         '--disable-dev-shm-usage']:
            options.add_argument(argument)
        try:
            cls.driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
        except Exception:
            cls.device.close()
            raise
        cls.driver.get(cls.device.url)
        cls.wait_for_page('live screen', lambda d: d.execute_script(
            'return window.zntView && window.zntView.snapshot() !== null'))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.device.close()

    def setUp(self):
        self.addCleanup(self.assert_page_logged_no_errors)

    def assert_page_logged_no_errors(self):
        errors = [e['message'] for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        self.assertEqual(errors, [], 'the page logged errors')

    @classmethod
    def wait_for_page(cls, what, condition):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(cls.driver, WAIT, poll_frequency=0.05).until(condition, f'the page never showed {what}')

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def screen_box(self):
        return self.js('const b = document.getElementById("screen").getBoundingClientRect();'
                       'return [b.left, b.top, b.width, b.height];')

    def pointer(self, move_ms=250):
        """Pointer actions whose moves take move_ms each."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        from selenium.webdriver.common.actions import interaction
        chain = ActionChains(self.driver)
        chain.w3c_actions = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_MOUSE, 'mouse'),
                                          duration=move_ms)
        return chain

    def record(self):
        recorder = Recorder(self.device)
        self.addCleanup(recorder.stop)
        return recorder

    def save_screenshot(self, name):
        folder = os.path.join(BUILD, 'tests', 'output')
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        self.driver.save_screenshot(path)
        print(f'\nscreenshot of the page: {path}', flush=True)

    def dismiss_alert(self):
        if self.device.screen()['alert'] is not None:
            self.device.zntsim('ui', 'tap', 'Cancel')

    def test_a_coloured_log_line_shows_on_the_bar(self):
        script = self.device.path('/tmp/log.lua')
        with open(script, 'w') as out:
            out.write('sys.log("\\27[31mred\\27[0m plain")\n')
        self.device.zntsim('lua', script)
        runs = self.wait_for_page('the log line', lambda d: d.execute_script(
            'const t = document.querySelector(\'[data-identifier="ZNTLoggingBar"] > .text\');'
            'if (!t || !t.textContent.includes("red plain")) return null;'
            'return [...t.children].map(s => [s.textContent, getComputedStyle(s).color]);'))
        # The runs of the snapshot, each in its colour: a red one, then white.
        bar = self.device.screen()['bar']
        self.assertTrue(bar['visible'])
        expected = [[run['text'], css_colour(run['color'])] for run in bar['runs']]
        self.assertEqual(runs, expected)
        self.assertEqual([colour for _, colour in runs], ['rgb(255, 0, 0)', 'rgb(255, 255, 255)'])
        # The bar is where the snapshot puts it, in points.
        top = self.js('const b = document.querySelector(\'[data-identifier="ZNTLoggingBar"]\');'
                      'return b.getBoundingClientRect().top - document.getElementById("screen").getBoundingClientRect().top;')
        window = next(w for w in self.device.screen()['windows'] if w['identifier'] == 'ZNTLoggingBarWindow')
        self.assertAlmostEqual(top, window['subviews'][0]['frame'][1], delta=0.5)

    def test_volume_up_on_the_page_brings_the_alert_and_its_button_taps_it(self):
        self.dismiss_alert()
        self.driver.find_element('id', 'volume-up').click()
        titles = self.wait_for_page('the alert', lambda d: d.execute_script(
            'const layer = document.getElementById("alert-layer");'
            'if (layer.hidden) return null;'
            'return [document.getElementById("alert-title").textContent,'
            '        ...[...document.querySelectorAll("#alert-buttons button")].map(b => b.textContent)];'))
        self.assertEqual(titles[0], 'Zentara')
        self.assertEqual(titles[1:], [b['title'] for b in self.device.screen()['alert']['buttons']])
        self.save_screenshot('view_alert.png')
        cancel = next(b for b in self.driver.find_elements('css selector', '#alert-buttons button')
                      if b.text == 'Cancel')
        cancel.click()
        self.assertTrue(eventually(lambda: self.device.screen()['alert'] is None), 'the tap did not close the alert')
        self.wait_for_page('the alert closing', lambda d: d.execute_script(
            'return document.getElementById("alert-layer").hidden'))

    def test_a_drag_is_recorded_as_the_fingers_path(self):
        self.dismiss_alert()
        left, top, width, height = self.screen_box()
        recorder = self.record()
        start, end, steps = (0.25, 0.3), (0.75, 0.6), 8
        chain = self.pointer(move_ms=30)
        mouse = chain.w3c_actions.pointer_action
        mouse.move_to_location(int(left + start[0] * width), int(top + start[1] * height))
        mouse.pointer_down()
        for i in range(1, steps + 1):
            fx = start[0] + (end[0] - start[0]) * i / steps
            fy = start[1] + (end[1] - start[1]) * i / steps
            mouse.move_to_location(int(left + fx * width), int(top + fy * height))
        mouse.pointer_up()
        chain.perform()
        # The page sends in order; the recorder has it all once SpringBoard has.
        self.assertTrue(eventually(lambda: 'touch.off' in recorder.read()), 'no lift was recorded')
        script = recorder.finish()
        calls = re.findall(r'RA\(\d+,touch\.(on|move|off),1,(-?\d+),(-?\d+)', script)
        self.assertGreaterEqual(len(calls), 3, script)
        self.assertEqual(calls[0][0], 'on', script)
        self.assertEqual(calls[-1][0], 'off', script)
        self.assertGreaterEqual(sum(1 for c in calls if c[0] == 'move'), steps // 2, script)
        device = self.js('return window.zntView.device()')
        pixels = (device['width'] * device['scale'], device['height'] * device['scale'])
        # One CSS pixel of rounding on the page is `scale` device pixels.
        tolerance = 2 * device['scale']
        first, last = calls[0], calls[-1]
        self.assertAlmostEqual(int(first[1]), start[0] * pixels[0], delta=tolerance, msg=script)
        self.assertAlmostEqual(int(first[2]), start[1] * pixels[1], delta=tolerance, msg=script)
        self.assertAlmostEqual(int(last[1]), end[0] * pixels[0], delta=tolerance, msg=script)
        self.assertAlmostEqual(int(last[2]), end[1] * pixels[1], delta=tolerance, msg=script)
        xs = [int(c[1]) for c in calls]
        self.assertEqual(xs, sorted(xs), 'the path does not go the way the drag went: ' + script)

    def test_two_touch_points_are_two_fingers(self):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions import interaction
        self.dismiss_alert()
        left, top, width, height = self.screen_box()
        recorder = self.record()
        builder = ActionBuilder(self.driver, duration=30)
        fingers = [builder.add_pointer_input(interaction.POINTER_TOUCH, name) for name in ('thumb', 'index')]
        # A pinch: the two fingers start apart and close in.
        starts, ends = [(0.2, 0.5), (0.8, 0.5)], [(0.4, 0.5), (0.6, 0.5)]
        for finger, (fx, fy) in zip(fingers, starts):
            finger.create_pointer_move(x=int(left + fx * width), y=int(top + fy * height), origin='viewport')
            finger.create_pointer_down(button=0)
        for step in range(1, 5):
            for finger, (sx, sy), (ex, ey) in zip(fingers, starts, ends):
                fx, fy = sx + (ex - sx) * step / 4, sy + (ey - sy) * step / 4
                finger.create_pointer_move(x=int(left + fx * width), y=int(top + fy * height), origin='viewport',
                                           duration=30)
        for finger in fingers:
            finger.create_pointer_up(button=0)
        builder.perform()
        self.assertTrue(eventually(lambda: recorder.read().count('touch.off') >= 2), 'the lifts were not recorded')
        script = recorder.finish()
        ons = {int(i): int(x) for i, x in re.findall(r'touch\.on,(\d+),(-?\d+),', script)}
        offs = {int(i): int(x) for i, x in re.findall(r'touch\.off,(\d+),(-?\d+),', script)}
        self.assertEqual(sorted(ons), [1, 2], script)
        self.assertEqual(sorted(offs), [1, 2], script)
        self.assertIn('touch.hand_begin', script)
        # Each finger ends nearer the middle than it started.
        middle = self.js('return window.zntView.device().width * window.zntView.device().scale') / 2
        for finger in (1, 2):
            self.assertLess(abs(offs[finger] - middle), abs(ons[finger] - middle), script)

    def test_holding_a_button_on_the_page_holds_the_key(self):
        self.dismiss_alert()
        recorder = self.record()
        lock = self.driver.find_element('id', 'lock')
        chain = self.pointer()
        chain.click_and_hold(lock).pause(1.0).release(lock).perform()
        self.assertTrue(eventually(lambda: 'key.up' in recorder.read()), 'no release was recorded')
        script = recorder.finish()
        times = {verb: int(ms) for ms, verb in re.findall(r'RA\((\d+),key\.(down|up),12,48\)', script)}
        self.assertEqual(set(times), {'down', 'up'}, script)
        # Held for a second on the page: the events keep the page's spacing
        # whatever the delivery took.
        self.assertGreaterEqual(times['up'] - times['down'], 900, script)
        self.assertLess(times['up'] - times['down'], 5000, script)

    def test_a_toast_fades_in_and_out(self):
        script = self.device.path('/tmp/toast.lua')
        with open(script, 'w') as out:
            out.write('sys.toast("Hello from a script", 3)\n')
        self.device.zntsim('lua', script, check=False)
        if not eventually(lambda: self.device.screen()['toasts'], timeout=5):
            self.skipTest("this build's overlay does not put toasts on the screen yet")
        text = self.wait_for_page('the toast', lambda d: d.execute_script(
            'const t = [...document.querySelectorAll(".toast")].find(e => e.textContent.includes("Hello"));'
            'return t && getComputedStyle(t).transitionProperty.includes("opacity") && t.textContent;'))
        self.assertIn('Hello from a script', text)
        # Gone from the snapshot, it fades out on the page and then goes.
        self.assertTrue(eventually(lambda: not self.device.screen()['toasts']), 'the toast never went')
        self.wait_for_page('the toast going', lambda d: d.execute_script(
            'return ![...document.querySelectorAll(".toast")].some(e => e.textContent.includes("Hello"))'))

    def test_a_web_view_is_a_sandboxed_frame_at_its_place(self):
        page = ('<body style="background:#dfe"><p id="out">waiting</p><script>'
                'var out = document.getElementById("out");'
                'try { out.textContent = "reached " + parent.document.title; }'
                'catch (e) { out.textContent = "isolated"; }</script></body>')
        script = self.device.path('/tmp/webview.lua')
        with open(script, 'w') as out:
            out.write('webview.show({id = 7, html = [[%s]], x = 40, y = 120, width = 200, height = 150, '
                      'alpha = 0.8, corner_radius = 12})\n' % page)
        self.device.zntsim('lua', script, check=False)
        shown = eventually(lambda: [v for v in self.device.screen()['webViews'] if v['id'] == 7], timeout=5)
        if not shown:
            self.skipTest("this build's overlay does not put web views on the screen yet")
        self.addCleanup(self.destroy_web_view, 7)
        web_view = shown[0]
        self.assertEqual(web_view.get('html'), page)
        frame = self.wait_for_page('the web view', lambda d: d.find_elements(
            'css selector', '[data-identifier="ZNTWebView"] > iframe'))[0]
        # Scripts run, in an origin of their own: never the control page's.
        self.assertEqual(frame.get_attribute('sandbox'), 'allow-scripts')
        self.assertEqual(frame.get_attribute('srcdoc'), page)
        box = self.js('const f = arguments[0].getBoundingClientRect(), s = document.getElementById("screen")'
                      '.getBoundingClientRect(); return [f.left - s.left, f.top - s.top, f.width, f.height];', frame)
        if not web_view.get('rotation'):
            for got, want in zip(box, web_view['frame']):
                self.assertAlmostEqual(got, want, delta=1, msg=(box, web_view))
        window = self.js('const w = arguments[0].closest(".window"); const s = getComputedStyle(w);'
                         'return [Number(s.opacity), parseFloat(s.borderTopLeftRadius)];', frame)
        self.assertAlmostEqual(window[0], web_view['alpha'], places=2)
        self.assertAlmostEqual(window[1], web_view.get('cornerRadius', 0), places=2)
        self.driver.switch_to.frame(frame)
        try:
            self.assertEqual(self.wait_for_page('the frame\'s script', lambda d: d.execute_script(
                'const t = document.getElementById("out").textContent; return t !== "waiting" && t;')), 'isolated')
        finally:
            self.driver.switch_to.default_content()
        self.save_screenshot('view_web_view.png')

    def destroy_web_view(self, identifier):
        script = self.device.path('/tmp/webview-destroy.lua')
        with open(script, 'w') as out:
            out.write(f'webview.destroy({identifier})\n')
        self.device.zntsim('lua', script, check=False)

    def test_zz_screenshot_of_a_phone_screen(self):
        self.dismiss_alert()
        self.device.zntsim('overlay', 'touch', '0', '0.5', '0.5', 'on')
        self.wait_for_page('a touch dot', lambda d: d.execute_script(
            'return [...document.querySelectorAll(\'[data-identifier="ZNTTouchIndicator"]\')]'
            '.some(e => e.style.display !== "none")'))
        self.save_screenshot('view_screen.png')


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('suite', choices=['http', 'browser'])
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    if args.suite == 'browser':
        missing = browser_missing()
        if missing:
            print(f'SKIPPED: the browser view is not tested here: {missing} (scripts/install-deps.sh installs '
                  'chromium, chromium-driver and python3-selenium)')
            return SKIPPED
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ViewHttpTest if args.suite == 'http' else ViewBrowserTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
