#!/usr/bin/env python3
"""Reads the client's multipart file upload with Python's own MIME parser (the
email package), the way a server would, and checks that the file name and the
file's bytes come back whole, with either line-ending setting."""
import email
import email.policy
import os
import random
import subprocess
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvxhttp")
BOUNDARY = b"--BrenvikFile"


def file_post(name, data, *options):
    result = subprocess.run([TOOL, "filepost", "http://h.test/up/save.php", "h.test", name, *options],
                            input=data, capture_output=True, timeout=30)
    return result.returncode, result.stdout


def split_request(message):
    """The request line, the header lines as bytes and the body. The head always
    ends with "\r\n", after a header block whose lines may end in "\n" alone."""
    head, _, body = message.partition(b"\n\r\n")
    head = head.rstrip(b"\r")
    request_line, _, headers = head.partition(b"\r\n")
    return request_line, headers, body


class MultipartBody(unittest.TestCase):
    def parse(self, message):
        request_line, headers, body = split_request(message)
        self.assertEqual(request_line, b"POST /up/save.php HTTP/1.0")
        # The MIME parser wants the header block in one line-ending style.
        headers = headers.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        fields = dict(line.split(b": ", 1) for line in headers.split(b"\r\n"))
        self.assertEqual(int(fields[b"Content-Length"]), len(body))
        parsed = email.message_from_bytes(headers + b"\r\n\r\n" + body, policy=email.policy.HTTP)
        self.assertTrue(parsed.is_multipart())
        parts = list(parsed.iter_parts())
        self.assertEqual(len(parts), 1)
        return parts[0]

    def test_file_name_and_bytes_come_back(self):
        rng = random.Random(7)
        samples = [b"", b"plain text\n", bytes(range(256)) * 4,
                   bytes(rng.randrange(256) for _ in range(20000))]
        for options in ([], ["--lf"], ["--cookie", "sid=42"]):
            for data in samples:
                self.assertNotIn(BOUNDARY, data)
                code, message = file_post("save 1.xml", data, *options)
                self.assertEqual(code, 0)
                part = self.parse(message)
                self.assertEqual(part.get_filename(), "save 1.xml")
                self.assertEqual(part.get_param("name", header="content-disposition"), "QVFile")
                self.assertEqual(part.get_content_type(), "application/octet-stream")
                # The body after the part's empty line, up to the closing boundary's line end.
                eol = b"\n" if options == ["--lf"] else b"\r\n"
                raw = part.get_payload(decode=True)
                self.assertEqual(raw, data, options)
                self.assertTrue(message.endswith(eol + BOUNDARY + b"--" + eol))

    def test_quote_in_file_name_cannot_end_it(self):
        code, message = file_post('a"; name="evil.xml', b"x")
        self.assertEqual(code, 0)
        part = self.parse(message)
        self.assertEqual(part.get_filename(), "a%22; name=%22evil.xml")
        self.assertEqual(part.get_param("name", header="content-disposition"), "QVFile")

    def test_line_breaks_in_file_name_are_refused(self):
        for name in ["a\r\nX-Evil: 1", "a\nb"]:
            code, message = file_post(name, b"x")
            self.assertEqual(code, 1)
            self.assertEqual(message, b"")


if __name__ == "__main__":
    unittest.main()
