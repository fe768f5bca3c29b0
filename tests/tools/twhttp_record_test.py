"""twhttp --record: who may read a recording, where it is written, and what is not in it."""

import json
import os

import pytest

from twhttp_fixtures import peer
from twhttp_server import Answer, challenge, reply

LOGIN = "operator:gate-7"
SECRETS = (b"gate-7", b"hunter2", b"TOPSECRET", b"Z2F0ZS03", b"b3BlcmF0b3I6Z2F0ZS03")


def everything(folder):
    return b"".join(path.read_bytes() for path in sorted(folder.iterdir()))


def modes(folder):
    return {path.stat().st_mode & 0o7777 for path in folder.iterdir()}


# Whose it is


def test_a_recording_is_the_callers_alone_whatever_the_umask(run, peer, tmp_path):
    folder = tmp_path / "above" / "a"
    old = os.umask(0)
    try:
        assert run("twhttp", "get", "--record", folder, peer(reply(b"x")).url()).returncode == 0
    finally:
        os.umask(old)
    assert folder.stat().st_mode & 0o7777 == 0o700
    assert modes(folder) == {0o600}


def test_a_second_recording_takes_the_files_of_the_first_back(run, peer, tmp_path):
    (tmp_path / "001.response").write_bytes(b"long ago" * 1000)
    (tmp_path / "001.response").chmod(0o666)
    assert run("twhttp", "get", "--record", tmp_path, peer(reply(b"x")).url()).returncode == 0
    assert (tmp_path / "001.response").read_bytes().endswith(b"\r\n\r\nx")
    assert modes(tmp_path) == {0o600}


@pytest.mark.parametrize("kind", ["link", "hard link", "fifo"])
@pytest.mark.parametrize("name", ["001.request", "001.response", "exchanges.jsonl"])
def test_what_was_planted_is_not_written_to(run, peer, tmp_path, name, kind):
    target = tmp_path / "target"
    target.write_text("untouched")
    folder = tmp_path / "a"
    folder.mkdir()
    if kind == "link":
        (folder / name).symlink_to("../target")
    elif kind == "hard link":
        os.link(target, folder / name)
    else:
        os.mkfifo(folder / name)
    assert run("twhttp", "get", "--record", folder, peer(reply(b"x")).url()).returncode == 0
    assert target.read_text() == "untouched"
    assert (folder / name).is_file() and not (folder / name).is_symlink()


@pytest.mark.parametrize("end", ["", "/", "//"])
def test_a_folder_that_is_a_link_is_refused(run, peer, tmp_path, end):
    (tmp_path / "real").mkdir()
    (tmp_path / "a").symlink_to("real")
    result = run("twhttp", "get", "--record", f"{tmp_path}/a{end}", peer(reply(b"x")).url())
    assert result.returncode == 3
    assert f"twhttp: {tmp_path}/a: it is a link\n" in result.stderr
    assert list((tmp_path / "real").iterdir()) == []


def test_a_folder_of_another_user_is_refused(run, peer, tmp_path):
    folder = tmp_path / "a"
    folder.mkdir()
    try:
        os.chown(folder, 65534, 65534)
    except OSError:
        pytest.skip("there is no other user here")
    result = run("twhttp", "get", "--record", folder, peer(reply(b"x")).url())
    assert result.returncode == 3
    assert f"twhttp: {folder}: it belongs to another user\n" in result.stderr


# What is not in it


HEAD = (
    b"HTTP/1.1 200 OK\r\nset-cookie : SESSION=TOPSECRET; Path=/\r\nSet-Cookie: TOPSECRET\r\n"
    b"SET-COOKIE: a=b,\r\n c=TOPSECRET\r\n"
    b"Location: http://operator:gate-7@192.0.2.1/a?Token=TOPSECRET&page=2\r\n"
    b"Content-Length: 4\r\n\r\n"
)


@pytest.fixture
def recorded(run, peer, tmp_path):
    def record(*words, answers=(Answer(HEAD + b"body"),), query="", login=""):
        server = peer(*answers)
        url = server.url("info.cgi" + query, login)
        result = run("twhttp", *words, "--record", tmp_path / "a", url)
        assert (tmp_path / "a/exchanges.jsonl").exists(), result.stderr
        return server, tmp_path / "a"

    return record


def test_logins_cookies_and_secrets_of_the_query_are_masked(recorded):
    query = "?user=admin&Password=hunter2&x=1&api_key=hunter2&authToken=hunter2"
    server, folder = recorded(
        "curl-get", "--cookie", "id=hunter2", query=query, login=LOGIN
    )
    assert b"hunter2" in server.requests[0]
    text = everything(folder)
    assert not [secret for secret in SECRETS if secret in text]
    assert b"?user=admin&Password=***&x=1&api_key=***&authToken=*** HTTP/1" in text
    exchange = json.loads((folder / "exchanges.jsonl").read_text().splitlines()[0])
    assert exchange["target"].endswith("authToken=***")


def test_a_login_of_each_kind_is_masked(recorded):
    for each in ("get", "curl-get"):
        answers = (Answer(challenge('Digest realm="r", nonce="n", qop="auth"')), Answer(reply(b"x")))
        _, folder = recorded(each, answers=answers, query="?pwd=hunter2", login=LOGIN)
        text = everything(folder)
        assert not [secret for secret in SECRETS if secret in text]
        assert b"Digest ***" in text or b"Basic ***" in text


def test_a_masked_response_is_as_long_as_it_was_and_keeps_what_is_no_secret(recorded):
    _, folder = recorded("get")
    response = (folder / "001.response").read_bytes()
    assert len(response) == len(HEAD + b"body")
    assert b"set-cookie : SESSION=********** ******" in response
    assert b"Set-Cookie: *********\r\n" in response
    assert b"@192.0.2.1/a?Token=*********&page=2\r\n" in response
    assert response.endswith(b"Content-Length: 4\r\n\r\nbody")


def test_heads_behind_interim_responses_are_masked_too(recorded):
    early = b"HTTP/1.1 103 Early\r\nLink: </a>\r\n\r\n"
    _, folder = recorded("curl-get", answers=(Answer(early + HEAD + b"body"),))
    text = (folder / "001.response").read_bytes()
    assert b"TOPSECRET" not in text and text.startswith(early)


def test_the_fields_of_a_form_are_masked(run, peer, tmp_path):
    server = peer(reply(b'{"success":true}'))
    body = "user=admin&passwd=hunter2&new_password=hunter2"
    run("twhttp", "form", "--data", body, "--record", tmp_path / "a", server.url())
    assert server.requests[0].endswith(body.encode())
    assert (tmp_path / "a/001.request").read_bytes().endswith(b"user=admin&passwd=***&new_password=***")


def test_everything_is_kept_when_secrets_are_to_be_shown(recorded):
    _, folder = recorded("curl-get", "--show-secrets", query="?pwd=hunter2", login=LOGIN)
    text = everything(folder)
    assert b"pwd=hunter2" in text and b"SESSION=TOPSECRET; Path=/" in text


def test_a_body_is_kept_as_it_came(recorded):
    _, folder = recorded("get", answers=(Answer(reply(b"Set-Cookie: a=b\r\n?token=c")),))
    assert (folder / "001.response").read_bytes().endswith(b"Set-Cookie: a=b\r\n?token=c")
