"""What twhttp tells besides the body: exchanges, timings, JSON, counts, progress."""

import json
import re
import signal
import time

import pytest

from conftest import HANG, LOG_DIRECTORY
from twhttp_fixtures import identity, peer  # noqa: F401 (fixtures)
from twhttp_server import Script, challenge, closed_port, response

pytestmark = pytest.mark.native

LOGIN = "operator:gate-7"
DIGEST = 'Digest realm="camera", nonce="5f3d9c", qop="auth", opaque="q1"'
COLOUR = "\x1b["


def logged_in(peer, asked=DIGEST):
    return peer(challenge(asked), response(b"in", headers=["Set-Cookie: id=9; path=/"]))


def test_verbose_numbers_the_exchanges_and_shows_both_heads(run, peer):
    text = run("twhttp", "get", "-v", logged_in(peer).url("info.cgi", LOGIN)).stderr
    assert re.findall(r"^== exchange (\d)", text, re.M) == ["1", "2"]
    assert text.count("> GET /info.cgi HTTP/1.0") == 2
    assert "< HTTP/1.1 401 Unauthorized\n" in text
    assert "< HTTP/1.1 200 OK\n" in text
    assert "== library log\n" in text


def test_verbose_shows_the_challenge_as_a_table_and_why_the_credentials_are_what_they_are(run, peer):
    text = run("twhttp", "get", "-v", logged_in(peer).url("", LOGIN)).stderr
    for row in ("realm +camera", "nonce +5f3d9c", "qop +auth", "opaque +q1"):
        assert re.search(rf"^    {row}$", text, re.M)
    assert "login     Digest, because the challenge names it" in text
    basic = logged_in(peer, 'Basic realm="camera"')
    text = run("twhttp", "get", "-v", basic.url("", LOGIN)).stderr
    assert "login     Basic, because the challenge names it and no Digest" in text


@pytest.mark.parametrize(
    "words",
    [
        ["get", "--http", "1.1", "--cookie", "a=b", "--basic-first"],
        ["form", "-d", "x"],
        ["soap", "-d", "x"],
        ["soap-auth", "-d", "x"],
        ["upload", "-d", "x", "--cookie", "a=b"],
        ["curl-get", "--cookie", "a=b"],
        ["curl-post"],
        ["curl-form"],
        ["xml-get"],
        ["xml-post", "-d", "<a/>"],
        ["xml-put", "-d", "<a/>"],
        ["xml-delete"],
        ["json-get"],
        ["json-post", "-d", "x", "--cookie", "a=b"],
        ["raw-resp"],
    ],
    ids=lambda words: words[0],
)
def test_each_line_that_is_sent_has_the_rule_that_made_it(run, peer, words):
    login = "" if words[0].startswith("json") else LOGIN
    text = run("twhttp", words[0], "-v", *words[1:], peer(response(b"<a/>")).url("a", login)).stderr
    sent = [line for line in text.splitlines() if line.startswith("> ")]
    assert len(sent) > 1
    for line in sent:
        assert re.search(r" \| \S", line), line


def test_verbose_shows_who_answered_over_tls(run, peer, identity):
    server = peer(response(b"x"), tls=identity[0])
    by_socket = run("twhttp", "get", "-v", server.url()).stderr
    assert re.search(r"^  connection 1 to 127\.0\.0\.1:\d+, TLSv1\.3, TLS_\w+$", by_socket, re.M)
    assert re.search(r"^  certificate subject .*127\.0\.0\.1.* verify here$", by_socket, re.M)
    by_curl = run("twhttp", "curl-get", "-v", "--insecure", server.url()).stderr
    assert re.search(r"^  connection 1 to 127\.0\.0\.1:\d+, TLSv1\.3 / TLS_\w+$", by_curl, re.M)
    assert re.search(r"^  certificate subject: CN=127\.0\.0\.1, expire date: ", by_curl, re.M)


def test_secrets_are_masked_everywhere_unless_they_are_asked_for(run, peer):
    words = ["get", "--basic-first", "--cookie", "id=7", "-v"]
    for more in ([], ["--json"]):
        server = peer(response(b"in", headers=["Set-Cookie: id=9; path=/"]))
        text = run("twhttp", *words, *more, server.url("", LOGIN)).stderr
        for secret in ("gate-7", "b3BlcmF0b3I6Z2F0ZS03", "id=7", "id=9"):
            assert secret not in text
        assert "***" in text
    server = peer(response(b"in", headers=["Set-Cookie: id=9; path=/"]))
    text = run("twhttp", *words, "--show-secrets", server.url("", LOGIN)).stderr
    for secret in ("b3BlcmF0b3I6Z2F0ZS03", "id=7", "id=9"):
        assert secret in text


def test_the_log_of_the_daemons_gets_none_of_it(run, peer):
    run("twhttp", "get", f"http://127.0.0.1:{closed_port()}/")
    run("twhttp", "json-get", peer(response(b"<html>")).url())
    assert not list(LOG_DIRECTORY.iterdir())


def test_control_bytes_of_a_peer_are_escaped(run, peer):
    server = peer(response(b"", "404 \x1b[31mred\x07", ["X-Odd: \x1b]0;title"]))
    text = run("twhttp", "get", "-v", server.url()).stderr
    assert "\x1b" not in text and "\x07" not in text
    assert "\\x1B[31mred" in text or "\\x1b[31mred" in text


def timing_rows(text):
    """The lines of the table by their phases."""
    lines = text[text.index("exchange phase") :].splitlines()[1:]
    return {line[9:20].strip(): line for line in lines}


def test_timings_show_each_phase_beside_its_limit(run, peer, identity):
    server = peer(response(b"state"), tls=identity[0])
    url = server.url().replace("127.0.0.1", "localhost")
    text = run("twhttp", "get", "--timings", "--timeout", 3, url).stderr
    rows = timing_rows(text)
    phases = ["look-up", "connect", "TLS", "written", "first byte", "head", "body", "total"]
    assert list(rows) == phases
    assert rows["connect"].endswith("3 s")
    assert rows["TLS"].endswith("none")
    assert rows["body"].endswith("3.00 s a wait, 7 waits at most")


def test_timings_of_libcurl_are_under_one_limit(run, peer):
    text = run("twhttp", "curl-get", "--timings", "--timeout", 3, peer(response(b"x")).url()).stderr
    rows = timing_rows(text)
    assert rows["total"].endswith("3 s")
    assert rows["first byte"].endswith("the total's")


def test_times_grow_along_the_way(run, peer):
    text = run("twhttp", "get", "--json", logged_in(peer).url("", LOGIN)).stderr
    times = [entry["at"] for entry in json.loads(text)["timings"]]
    assert times == sorted(times) and len(times) > 8


def test_json_is_one_object_with_the_whole_story(run, peer):
    result = run("twhttp", "get", "--json", logged_in(peer).url("info.cgi", LOGIN))
    report = json.loads(result.stderr)
    assert result.stdout == "in" and result.stderr.count("\n") == 1
    assert (report["class"], report["exit"], report["status"]) == ("done", 0, 200)
    assert [exchange["status"] for exchange in report["exchanges"]] == [401, 200]
    assert report["target"].startswith("http://operator:***@127.0.0.1:")
    failed = run("twhttp", "get", "--json", f"http://127.0.0.1:{closed_port()}/")
    failure = json.loads(failed.stderr)["failure"]
    assert (failed.returncode, failure["class"], failure["phase"]) == (11, "refused", "connect")
    assert failure["causes"] and failure["next"]


def test_repeat_counts_latencies_and_failures_by_class(run, peer):
    server = peer(response(b"x"), response(b"", "404 No"), b"", response(b"x"))
    result = run("twhttp", "get", "--repeat", 4, "--interval", "1ms", server.url())
    assert result.stdout.startswith("4 requests, 2 good, 2 failed\n")
    assert re.search(r"^latency: least [\d.]+ ms, median ", result.stdout, re.M)
    assert re.search(r"^  up to +[\d.]+ ms +\d #+$", result.stdout, re.M)
    assert "     1 status: " in result.stdout and "     1 no-reply: " in result.stdout
    assert result.returncode in (15, 52)


def test_repeat_in_json_is_a_line_a_request(run, peer):
    words = ["get", "--repeat", 3, "--interval", "0", "--json"]
    result = run("twhttp", *words, peer(response(b"x")).url())
    assert [json.loads(line)["class"] for line in result.stdout.splitlines()] == ["done"] * 3


def test_control_c_ends_repeating_with_what_was_counted(start, peer):
    server = peer(response(b"x"))
    child = start("twhttp", "get", "--repeat", 1000, "--interval", "1h", server.url())
    assert server.arrived.wait(HANG)
    child.send_signal(signal.SIGINT)
    assert child.wait(HANG) == 130
    assert re.match(r"[01] requests", child.stdout.read())


def test_colours_are_for_terminals_without_no_color(spawn):
    url = f"http://127.0.0.1:{closed_port()}/"
    for env, coloured in (({}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "dumb"}, False)):
        child = spawn("twhttp", "get", url, env=env)
        text = child.read()
        assert "refused" in text
        assert (COLOUR in text) == coloured


def test_pipes_get_no_colour(run):
    assert COLOUR not in run("twhttp", "get", f"http://127.0.0.1:{closed_port()}/").stderr


def slow_body(seconds, size):
    """A piece of a body that comes so late."""

    def pause():
        time.sleep(seconds)
        return b"x" * size

    return pause


def test_a_transfer_that_lasts_shows_its_progress_on_a_terminal(spawn, peer):
    head = response(b"x" * 400000)[:-400000]
    server = peer(Script(head, *[slow_body(0.5, 100000)] * 4))
    child = spawn("twhttp", "curl-get", server.url(), dimensions=(24, 100))
    child.expect(r"\[#+\.+\] +\d+ % [\d.]+ KiB, [\d.]+ KiB/s, [\d.]+ m?s left")
    child.read()
    child.close()
    assert child.exitstatus == 0


def test_the_progress_goes_away_at_the_end_and_keeps_out_of_pipes(run, peer, spawn):
    head = response(b"x" * 400)[:-400]
    pieces = [slow_body(0.7, 100)] * 4
    piped = run("twhttp", "get", peer(Script(head, *pieces)).url())
    assert (piped.stdout, piped.stderr) == ("x" * 400, "")
    child = spawn("twhttp", "curl-get", peer(Script(head, *pieces)).url(), dimensions=(24, 60))
    text = child.read()
    assert " % " in text
    assert "x" * 400 in text.replace("\r\n", "").split("\x1b[K")[-1]
