"""Each sub-command against a server: what is sent, what is shown, and that --offline shows the
same."""

import json
import re
import shlex
import shutil
import subprocess

import pytest

from conftest import HANG
from twhttp_fixtures import identity, peer  # noqa: F401 (fixtures)
from twhttp_server import Script, challenge, response

LOGIN = "operator:gate-7"
DIGEST = 'Digest realm="camera", nonce="5f3d9c"'
DOCUMENT = "<preset><pan>3</pan></preset>"
JSON = b'{"name":"gate","success":true}'
XML = b"<presets/>"

# (words, the body of the response, what is printed of it)
OPERATIONS = {
    "get": (["get"], b"state", "state"),
    "get-1.1": (["get", "--http", "1.1", "--cookie", "session=42"], b"state", "state"),
    "get-basic": (["get", "--basic-first"], b"state", "state"),
    "get-encoded": (["get", "--encode-query", "--keep", "/"], b"state", "state"),
    "form": (["form", "-d", "pan=3&tilt=-4"], b"done", "done"),
    "form-1.0": (["form", "-d", "pan=3", "--http", "1.0"], b"done", "done"),
    "soap": (["soap", "-d", "<envelope/>"], b"<reply/>", "<reply/>"),
    "soap-auth": (["soap-auth", "-d", "<envelope/>"], b"<reply/>", "<reply/>"),
    "soap-xml": (["soap-xml", "-d", "<e/>"], b"<r>\r\n</r>", '<?xml version="1.0"?>\n<r/>\n'),
    "upload": (["upload", "-d", "clip", "--cookie", "session=42"], b"taken", "taken"),
    "curl-get": (["curl-get", "--cookie", "session=42"], b"state", "state"),
    "curl-post": (["curl-post"], b"state", "state"),
    "curl-form": (["curl-form"], b"dropped", ""),
    "curl-form-1.0": (["curl-form", "--http", "1.0", "--separators", "&"], b"dropped", ""),
    "xml-get": (["xml-get"], XML, XML.decode()),
    "xml-post": (["xml-post", "-d", DOCUMENT], XML, XML.decode()),
    "xml-put": (["xml-put", "-d", DOCUMENT], XML, XML.decode()),
    "xml-delete": (["xml-delete"], b"", ""),
    "json-get": (["json-get"], JSON, JSON.decode() + "\n"),
    "json-post": (["json-post", "-d", "pan=3"], b"unread", ""),
    "raw-resp": (["raw-resp"], b"whole", "whole"),
    "raw-resp-given": (["raw-resp", "-d", "OPTIONS * HTTP/1.0\r\n\r\n"], b"whole", "whole"),
}


def url_of(server, words):
    """A target with credentials where the operation sends them, and what is to be encoded."""
    login = "" if words[0] in ("json-get", "json-post") else LOGIN
    return server.url("set.cgi?name=north/gate&x=1", login)


@pytest.mark.parametrize("name", OPERATIONS)
def test_the_body_is_shown_and_nothing_else(run, peer, name):
    words, body, shown = OPERATIONS[name]
    server = peer(response(body))
    result = run("twhttp", *words, url_of(server, words))
    assert (result.returncode, result.stdout, result.stderr) == (0, shown, "")
    assert len(server.requests) == 1


@pytest.mark.parametrize("name", OPERATIONS)
def test_offline_shows_the_bytes_that_a_server_receives(run, command, peer, name):
    words, body, _ = OPERATIONS[name]
    server = peer(response(body))
    target = url_of(server, words)
    run("twhttp", *words, target)
    offline = subprocess.run(
        command("twhttp", *words, "--offline", target),
        stdout=subprocess.PIPE,
        check=True,
        timeout=HANG,
    )
    assert offline.stdout == server.requests[0]
    assert len(server.requests) == 1  # it came from the first run


def test_offline_shows_what_is_sent_inside_tls(run, peer, identity):
    server = peer(response(b"{}"), tls=identity[0])
    for words in (["get", "--http", "1.1"], ["curl-get", "--insecure"]):
        run("twhttp", *words, server.url("a"))
        assert run("twhttp", *words, "--offline", server.url("a")).stdout == (
            server.requests[-1].decode()
        ).replace("\r\n", "\n")


def test_offline_answers_a_challenge(run):
    words = ["--challenge", DIGEST, f"http://{LOGIN}@camera.invalid/info.cgi"]
    for operation in ("get", "xml-get"):
        shown = run("twhttp", operation, "--offline", *words).stdout
        assert shown.count("GET /info.cgi") == 2
        assert 'response="d2cef6de08ea63ea3eba0cc5a834f4ef"' in shown


def test_offline_looks_nothing_up_and_connects_to_nobody(run):
    result = run("twhttp", "curl-get", "--offline", "http://no-such-camera.invalid:81/a")
    assert (result.returncode, result.stderr) == (0, "")
    assert "Host: no-such-camera.invalid:81\n" in result.stdout


def test_credentials_are_sent_as_the_challenge_asks(run, peer):
    server = peer(Script(challenge(DIGEST)), Script(response(b"in")))
    result = run("twhttp", "get", server.url("info.cgi", LOGIN))
    assert result.stdout == "in"
    assert b'response="d2cef6de08ea63ea3eba0cc5a834f4ef"' in server.requests[1]


def test_a_password_file_and_encoded_credentials_are_read(run, peer, tmp_path):
    server = peer(response(b"in"))
    (tmp_path / "password").write_text("gate-7\nsecond line\n")
    run("twhttp", "curl-get", "--password-file", tmp_path / "password", server.url("", "operator"))
    run("twhttp", "curl-get", server.url("", "operat%6Fr:gate%2D7"))
    run("twhttp", "curl-get", "--password-file", "-", server.url("", "operator"), input="gate-7\n")
    for request in server.requests:
        assert b"Authorization: Basic b3BlcmF0b3I6Z2F0ZS03\r\n" in request
    assert len(server.requests) == 3


def test_bodies_come_from_files_and_from_standard_input(run, peer, tmp_path):
    server = peer(response(b"x"))
    (tmp_path / "body").write_text("pan=3")
    run("twhttp", "form", "-f", tmp_path / "body", server.url())
    run("twhttp", "form", "-f", "-", server.url(), input="pan=3")
    assert [request[-5:] for request in server.requests] == [b"pan=3"] * 2


def test_an_upload_streams_its_file(run, peer, tmp_path):
    server = peer(response(b"taken"))
    content = bytes(range(256)) * 4000
    (tmp_path / "clip").write_bytes(content)
    assert run("twhttp", "upload", "-f", tmp_path / "clip", server.url()).stdout == "taken"
    assert content in server.requests[0]


def test_the_response_file_gets_head_and_body(run, peer, tmp_path):
    server = peer(response(b"state", headers=["X-Model: TW-1"]))
    result = run("twhttp", "curl-get", "--response-file", tmp_path / "file", server.url())
    assert (result.returncode, result.stdout) == (0, "")
    expected = b"X-Model: TW-1\r\nContent-Length: 5\r\n\r\nstate"
    assert (tmp_path / "file").read_bytes() == expected


def test_a_source_address_is_used(run, peer):
    server = peer(response(b"x"))
    assert run("twhttp", "get", "--source", "127.0.0.9", server.url()).returncode == 0
    with_other = run("twhttp", "get", "-v", "--source", "192.0.2.9", server.url())
    assert "Failed to bind src ip, ignore it." in with_other.stderr


def test_an_endless_body_stops_where_it_is_told_to(run, peer):
    server = peer(Script(b"HTTP/1.0 200 OK\r\n\r\n" + b"x" * 100000, end="hold"))
    result = run("twhttp", "get", "--max-body", 50000, server.url())
    assert (result.returncode, len(result.stdout)) == (0, 50000)


def test_an_endless_body_is_shown_while_it_comes(start, peer):
    server = peer(Script(b"HTTP/1.0 200 OK\r\n\r\n" + b"x" * 8192, end="hold"))
    child = start("twhttp", "get", "--timeout", 60, server.url())
    assert child.stdout.read(8192) == "x" * 8192
    child.terminate()
    assert child.wait(HANG) == 130


# What the nearest curl command sends otherwise than the library, by operation.
CURL_DIFFERS = {
    "get-encoded": "the host is no part of what is encoded",
    "soap-auth": "curl asks without a body first",
    "upload": "the length is that of the file, the boundary curl's",
    "curl-form": "curl asks without a body first",
    "curl-form-1.0": "curl asks without a body first",
    "raw-resp-given": "curl sends no bytes as they are",
    "xml-post": "the document is not indented",
    "xml-put": "the document is not indented",
}


def request_facts(request):
    """Method and target, the body, and the header lines whose absence would be noticed."""
    head, _, body = request.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    kept = (b"Cookie", b"Content-Type", b"Authorization", b"User-Agent")
    return lines[0], body, sorted(line for line in lines[1:] if line.split(b":")[0] in kept)


@pytest.mark.parametrize("name", sorted(OPERATIONS.keys() - CURL_DIFFERS.keys()))
def test_the_curl_command_sends_the_same_request(run, peer, name):
    if not shutil.which("curl"):
        pytest.skip("curl is missing (package curl): the printed commands were not run")
    words, body, _ = OPERATIONS[name]
    server = peer(response(body))
    target = url_of(server, words)
    run("twhttp", *words, target)
    printed = run("twhttp", *words, "--as-curl", "--show-secrets", target)
    assert (printed.returncode, printed.stderr) == (0, "")
    subprocess.run(shlex.split(printed.stdout), capture_output=True, timeout=HANG, check=True)
    assert request_facts(server.requests[1]) == request_facts(server.requests[0])


@pytest.mark.parametrize("name", sorted(CURL_DIFFERS))
def test_the_other_curl_commands_are_taken_by_a_server(run, peer, name):
    if not shutil.which("curl"):
        pytest.skip("curl is missing (package curl): the printed commands were not run")
    words, _, _ = OPERATIONS[name]
    server = peer(response(b"x"))
    target = url_of(server, words)
    printed = run("twhttp", *words, "--as-curl", "--show-secrets", target)
    subprocess.run(shlex.split(printed.stdout), capture_output=True, timeout=HANG, check=True)
    method = {"xml-put": b"PUT", "raw-resp-given": b"GET", "get-encoded": b"GET"}.get(name, b"POST")
    assert server.requests[0].startswith(method + b" /set.cgi")


def test_the_curl_command_hides_the_password(run):
    printed = run("twhttp", "curl-get", "--as-curl", "--cookie", "id=7", f"http://{LOGIN}@camera/")
    assert "--user 'operator:***'" in printed.stdout
    assert "gate-7" not in printed.stdout and "id=7" not in printed.stdout
    assert re.match(r"curl .* http://camera:80/\n$", printed.stdout)


def test_a_recording_is_played_back(run, start, peer, tmp_path):
    server = peer(Script(challenge(DIGEST)), Script(response(b"in" * 50000)))
    live = run("twhttp", "get", "--record", tmp_path / "a", server.url("info.cgi", LOGIN))
    names = sorted(path.name for path in (tmp_path / "a").iterdir())
    assert names == ["001.request", "001.response", "002.request", "002.response"] + [
        "exchanges.jsonl"
    ]
    assert b"Digest ***" in (tmp_path / "a/002.request").read_bytes()
    camera = start("twcamsim", "--replay", tmp_path / "a")
    endpoint = json.loads(camera.stdout.readline())["endpoints"][0]
    target = endpoint["url"].replace("://", f"://{LOGIN}@") + "info.cgi"
    again = run("twhttp", "get", "--record", tmp_path / "b", target)
    assert (again.returncode, again.stdout) == (live.returncode, live.stdout)
    for name in ("001.response", "002.response"):
        assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes()


def test_a_recording_of_a_failure_fails_again(run, start, peer, tmp_path):
    server = peer(Script(response(b"x" * 100)[:60], end="reset"))
    assert run("twhttp", "get", "--record", tmp_path / "a", server.url()).returncode == 14
    camera = start("twcamsim", "--replay", tmp_path / "a")
    endpoint = json.loads(camera.stdout.readline())["endpoints"][0]
    assert run("twhttp", "get", endpoint["url"]).returncode == 14


@pytest.mark.parametrize(
    "old, new, phrase",
    [
        ('"001.response"', '"../../etc/passwd"', "is no name of a file in the directory"),
        ('"001.response"', '"009.response"', "009.response: No such file or directory"),
        ('"end":"close"', '"end":"somehow"', "none of the known ends"),
        ('"bytes":', '"bytes":1', "the pieces are not as long as the response"),
        ('"pieces":[', '"pieces":7,"x":[', 'no object with an array "pieces"'),
        ('"number":1', '"number":"one"', "exchanges.jsonl:1: "),
        ("{", "", "exchanges.jsonl:1: "),
    ],
)
def test_a_recording_that_was_tampered_with_is_refused(run, peer, tmp_path, old, new, phrase):
    server = peer(response(b"state"))
    run("twhttp", "get", "--record", tmp_path, server.url())
    index = tmp_path / "exchanges.jsonl"
    text = index.read_text()
    assert old in text
    index.write_text(text.replace(old, new, 1))
    result = run("twcamsim", "--replay", tmp_path)
    assert result.returncode != 0
    assert phrase in result.stderr
