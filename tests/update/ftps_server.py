"""FTPS server for the update tests, on 127.0.0.1 only.

  ftps_server.py make-cert DIR
      writes DIR/cert.pem and DIR/key.pem: a throw-away self-signed certificate for 127.0.0.1
  ftps_server.py serve ROOT CERT KEY USER PASSWORD [CUT_NAME] [OPTION...]
      serves ROOT with explicit TLS required on control and data connections and prints the
      port it listens on. A download of CUT_NAME stops half-way and the server drops the
      connection, as a server that goes away in the middle of a transfer. The server ends when
      its standard input closes. Options:
        write           the account may also upload, make folders, rename and delete
        cut-upload=N    an upload that has received N bytes drops the connection
        full            every upload is refused as a full disk would refuse it (552)
        busy            a second thread keeps the interpreter busy, so the server answers
                        late at every step, as a loaded server does
"""
import datetime
import io
import os
import sys
import threading


def make_cert(folder):
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(hours=1))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(
            x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
            critical=False)
        .sign(key, hashes.SHA256())
    )
    with open(os.path.join(folder, "cert.pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "key.pem"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))


def serve(root, cert, key, user, password, cut_name, options):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FileProducer, TLS_DTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    class EarlyHandshakeDTPHandler(TLS_DTPHandler):
        # libcurl starts the data channel's TLS handshake right after connecting, before the
        # transfer command arrives; let that handshake proceed instead of closing the channel.
        def readable(self):
            if self._ssl_accepting:
                return True
            return super().readable()

        def enable_receiving(self, type, cmd):
            cut = options.get("cut-upload")
            if cut is not None:
                # Keep only the first N bytes, then drop the connection before the file is whole.
                channel, target, limit = self, self.file_obj, int(cut)

                class CuttingFile:
                    written = 0

                    def write(self, data):
                        room = max(0, limit - self.written)
                        target.write(data[:room])
                        self.written += len(data)
                        if self.written >= limit:
                            channel.cmd_channel.close()

                    def __getattr__(self, name):
                        return getattr(target, name)

                self.file_obj = CuttingFile()
            return super().enable_receiving(type, cmd)

    class Handler(TLS_FTPHandler):
        dtp_handler = EarlyHandshakeDTPHandler
        tls_control_required = True
        tls_data_required = True
        certfile = cert
        keyfile = key
        _cutting = False

        def ftp_STOR(self, file, mode="w"):
            if "full" in options:
                self.respond("552 Requested file action aborted. Exceeded storage allocation.")
                return
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            if cut_name and os.path.basename(file) == cut_name:
                with open(file, "rb") as f:
                    data = f.read()
                half = io.BytesIO(data[: len(data) // 2])
                half.name = file
                self._cutting = True
                self.push_dtp_data(FileProducer(half, self._current_type), isproducer=True,
                                   file=half, cmd="RETR")
                return file
            return super().ftp_RETR(file)

        def respond(self, resp, *args, **kwargs):
            if self._cutting and resp.startswith("226"):
                self.close()
                return
            return super().respond(resp, *args, **kwargs)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw" if "write" in options else "elr")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    if "busy" in options:
        def spin():
            while True:
                pass

        threading.Thread(target=spin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    import logging

    logging.basicConfig(level=logging.ERROR)
    if sys.argv[1] == "make-cert":
        make_cert(sys.argv[2])
    else:
        rest = sys.argv[7:]
        cut_name = rest.pop(0) if rest and "=" not in rest[0] and rest[0] not in ("write", "full", "busy") else None
        options = dict(o.split("=", 1) if "=" in o else (o, "") for o in rest)
        serve(*sys.argv[2:7], cut_name, options)
