"""twhttp --record: who may read a recording, where it is written, and what is not in it."""

import json
import os

import pytest

from twhttp_fixtures import peer
from twhttp_server import Script, challenge, response

pytestmark = pytest.mark.native

LOGIN = "operator:gate-7"
SECRETS = (b"gate-7", b"hunter2", b"TOPSECRET", b"Z2F0ZS03", b"b3BlcmF0b3I6Z2F0ZS03")


def everything(directory):
    return b"".join(path.read_bytes() for path in sorted(directory.iterdir()))


def modes(directory):
    return {path.stat().st_mode & 0o7777 for path in directory.iterdir()}


# Whose it is


def test_a_recording_is_the_callers_alone_whatever_the_umask(run, peer, tmp_path):
    directory = tmp_path / "above" / "a"
    old = os.umask(0)
    try:
        assert run("twhttp", "get", "--record", directory, peer(response(b"x")).url()).returncode == 0
    finally:
        os.umask(old)
    assert directory.stat().st_mode & 0o7777 == 0o700
    assert modes(directory) == {0o600}


def test_a_second_recording_takes_the_files_of_the_first_back(run, peer, tmp_path):
    (tmp_path / "001.response").write_bytes(b"long ago" * 1000)
    (tmp_path / "001.response").chmod(0o666)
    assert run("twhttp", "get", "--record", tmp_path, peer(response(b"x")).url()).returncode == 0
    assert (tmp_path / "001.response").read_bytes().endswith(b"\r\n\r\nx")
    assert modes(tmp_path) == {0o600}


@pytest.mark.parametrize("kind", ["link", "hard link", "fifo"])
@pytest.mark.parametrize("name", ["001.request", "001.response", "exchanges.jsonl"])
def test_what_was_planted_is_not_written_to(run, peer, tmp_path, name, kind):
    target = tmp_path / "target"
    target.write_text("untouched")
    directory = tmp_path / "a"
    directory.mkdir()
    if kind == "link":
        (directory / name).symlink_to("../target")
    elif kind == "hard link":
        os.link(target, directory / name)
    else:
        os.mkfifo(directory / name)
    assert run("twhttp", "get", "--record", directory, peer(response(b"x")).url()).returncode == 0
    assert target.read_text() == "untouched"
    assert (directory / name).is_file() and not (directory / name).is_symlink()


@pytest.mark.parametrize("end", ["", "/", "//"])
def test_a_directory_that_is_a_link_is_refused(run, peer, tmp_path, end):
    (tmp_path / "real").mkdir()
    (tmp_path / "a").symlink_to("real")
    result = run("twhttp", "get", "--record", f"{tmp_path}/a{end}", peer(response(b"x")).url())
    assert result.returncode == 3
    assert f"twhttp: {tmp_path}/a: it is a link\n" in result.stderr
    assert list((tmp_path / "real").iterdir()) == []


def test_a_directory_of_another_user_is_refused(run, peer, tmp_path):
    directory = tmp_path / "a"
    directory.mkdir()
    try:
        os.chown(directory, 65534, 65534)
    except OSError:
        pytest.skip("there is no other user here")
    result = run("twhttp", "get", "--record", directory, peer(response(b"x")).url())
    assert result.returncode == 3
    assert f"twhttp: {directory}: it belongs to another user\n" in result.stderr


# What is not in it


HEAD = (
    b"HTTP/1.1 200 OK\r\nset-cookie : SESSION=TOPSECRET; Path=/\r\nSet-Cookie: TOPSECRET\r\n"
    b"SET-COOKIE: a=b,\r\n c=TOPSECRET\r\n"
    b"Location: http://operator:gate-7@192.0.2.1/a?Token=TOPSECRET&page=2\r\n"
    b"Content-Length: 4\r\n\r\n"
)


@pytest.fixture
def recorded(run, peer, tmp_path):
    def record(*words, scripts=(Script(HEAD + b"body"),), query="", login=""):
        server = peer(*scripts)
        url = server.url("info.cgi" + query, login)
        result = run("twhttp", *words, "--record", tmp_path / "a", url)
        assert (tmp_path / "a/exchanges.jsonl").exists(), result.stderr
        return server, tmp_path / "a"

    return record


def test_credentials_cookies_and_secrets_of_the_query_are_masked(recorded):
    query = "?user=admin&Password=hunter2&x=1&api_key=hunter2&authToken=hunter2"
    server, directory = recorded(
        "curl-get", "--cookie", "id=hunter2", query=query, login=LOGIN
    )
    assert b"hunter2" in server.requests[0]
    text = everything(directory)
    assert not [secret for secret in SECRETS if secret in text]
    assert b"?user=admin&Password=***&x=1&api_key=***&authToken=*** HTTP/1" in text
    exchange = json.loads((directory / "exchanges.jsonl").read_text().splitlines()[0])
    assert exchange["target"].endswith("authToken=***")


def test_credentials_of_each_kind_are_masked(recorded):
    for each in ("get", "curl-get"):
        scripts = (Script(challenge('Digest realm="r", nonce="n", qop="auth"')), Script(response(b"x")))
        _, directory = recorded(each, scripts=scripts, query="?pwd=hunter2", login=LOGIN)
        text = everything(directory)
        assert not [secret for secret in SECRETS if secret in text]
        assert b"Digest ***" in text or b"Basic ***" in text


def test_a_masked_response_is_as_long_as_it_was_and_keeps_what_is_no_secret(recorded):
    _, directory = recorded("get")
    response = (directory / "001.response").read_bytes()
    assert len(response) == len(HEAD + b"body")
    assert b"set-cookie : SESSION=********** ******" in response
    assert b"Set-Cookie: *********\r\n" in response
    assert b"@192.0.2.1/a?Token=*********&page=2\r\n" in response
    assert response.endswith(b"Content-Length: 4\r\n\r\nbody")


def test_heads_after_interim_responses_are_masked_too(recorded):
    early = b"HTTP/1.1 103 Early\r\nLink: </a>\r\n\r\n"
    _, directory = recorded("curl-get", scripts=(Script(early + HEAD + b"body"),))
    text = (directory / "001.response").read_bytes()
    assert b"TOPSECRET" not in text and text.startswith(early)


def test_the_fields_of_a_form_are_masked(run, peer, tmp_path):
    server = peer(response(b'{"success":true}'))
    body = "user=admin&passwd=hunter2&new_password=hunter2"
    run("twhttp", "form", "--data", body, "--record", tmp_path / "a", server.url())
    assert server.requests[0].endswith(body.encode())
    assert (tmp_path / "a/001.request").read_bytes().endswith(b"user=admin&passwd=***&new_password=***")


def test_everything_is_kept_when_secrets_are_to_be_shown(recorded):
    _, directory = recorded("curl-get", "--show-secrets", query="?pwd=hunter2", login=LOGIN)
    text = everything(directory)
    assert b"pwd=hunter2" in text and b"SESSION=TOPSECRET; Path=/" in text


def test_a_body_is_kept_as_it_came(recorded):
    _, directory = recorded("get", scripts=(Script(response(b"Set-Cookie: a=b\r\n?token=c")),))
    assert (directory / "001.response").read_bytes().endswith(b"Set-Cookie: a=b\r\n?token=c")
