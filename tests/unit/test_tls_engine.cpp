// TlsEngine: two engines pumping bytes to each other in memory (handshake,
// exporter, key ids, data both ways in arbitrary pieces, tampering, close),
// refusals of peers without a certificate or with only TLS 1.2 (plain
// OpenSSL peers), and a Qt QSslSocket talking to an engine over loopback in
// the same process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <random>

#include "security/KeyId.h"
#include "transport/TlsEngine.h"
#include "transport/TlsIdentity.h"

namespace {

using namespace zv;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_tls_engine";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A panel and a PC identity, made once on disk as the programs make them.
struct Identities {
    QTemporaryDir dir;
    TlsIdentity panel;
    TlsIdentity pc;
    Identities() {
        panel = *loadOrCreateTlsIdentity(dir.filePath(QStringLiteral("panel")), QStringLiteral("Panel"));
        pc = *loadOrCreateTlsIdentity(dir.filePath(QStringLiteral("pc")), {}, kPcIdentity);
    }
};
const Identities& ids() {
    static Identities identities;
    return identities;
}

std::unique_ptr<TlsEngine> makeServer(const TlsIdentity& id = ids().panel) {
    return std::make_unique<TlsEngine>(TlsEngine::Mode::Server, id.privateKey.toPem(), id.certificate.toPem());
}
std::unique_ptr<TlsEngine> makeClient(const TlsIdentity& id = ids().pc) {
    return std::make_unique<TlsEngine>(TlsEngine::Mode::Client, id.privateKey.toPem(), id.certificate.toPem());
}

// Moves ciphertext both ways until neither side has anything to send,
// in pieces of 1..maxPiece bytes when maxPiece > 0.
void pump(TlsEngine& a, TlsEngine& b, int maxPiece = 0, unsigned start = 1) {
    std::mt19937 random(start);
    auto deliver = [&](TlsEngine& from, TlsEngine& to) {
        const QByteArray bytes = from.takeCiphertext();
        if (maxPiece <= 0) return to.feedCiphertext(bytes), !bytes.isEmpty();
        for (int at = 0; at < bytes.size();) {
            const int piece = 1 + int(random() % unsigned(maxPiece));
            to.feedCiphertext(bytes.mid(at, piece));
            at += piece;
        }
        return !bytes.isEmpty();
    };
    for (int round = 0; round < 100; ++round) {
        const bool movedAB = deliver(a, b);  // both directions every round
        const bool movedBA = deliver(b, a);
        if (!movedAB && !movedBA) return;
    }
    ADD_FAILURE() << "engines kept talking";
}

QByteArray patternBytes(int size, unsigned start) {
    std::mt19937 random(start);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out) c = char(random());
    return out;
}

// A plain OpenSSL endpoint on memory BIOs, for peers our engine must refuse.
class RawPeer {
public:
    RawPeer(bool server, int maxVersion, const TlsIdentity* id) {
        ctx_.reset(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
        SSL_CTX_set_max_proto_version(ctx_.get(), maxVersion);
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_NONE, nullptr);
        if (id) {
            const QByteArray certPem = id->certificate.toPem();
            const QByteArray keyPem = id->privateKey.toPem();
            BIO* certBio = BIO_new_mem_buf(certPem.constData(), certPem.size());
            BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), keyPem.size());
            X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
            EXPECT_EQ(SSL_CTX_use_certificate(ctx_.get(), cert), 1);
            EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx_.get(), key), 1);
            X509_free(cert);
            EVP_PKEY_free(key);
            BIO_free(certBio);
            BIO_free(keyBio);
        }
        ssl_.reset(SSL_new(ctx_.get()));
        SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        server ? SSL_set_accept_state(ssl_.get()) : SSL_set_connect_state(ssl_.get());
        step();
    }
    void feed(const QByteArray& bytes) {
        BIO_write(SSL_get_rbio(ssl_.get()), bytes.constData(), bytes.size());
        step();
    }
    QByteArray take() {
        BIO* out = SSL_get_wbio(ssl_.get());
        QByteArray bytes(int(BIO_ctrl_pending(out)), Qt::Uninitialized);
        if (!bytes.isEmpty()) BIO_read(out, bytes.data(), bytes.size());
        return bytes;
    }
    bool established() const { return SSL_is_init_finished(ssl_.get()) == 1; }

private:
    void step() {
        SSL_do_handshake(ssl_.get());
        ERR_clear_error();
    }
    struct CtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

void pump(RawPeer& raw, TlsEngine& engine) {
    for (int round = 0; round < 20; ++round) {
        const QByteArray fromRaw = raw.take();
        engine.feedCiphertext(fromRaw);
        const QByteArray fromEngine = engine.takeCiphertext();
        raw.feed(fromEngine);
        if (fromRaw.isEmpty() && fromEngine.isEmpty()) return;
    }
}

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 15000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace

TEST(TlsEngine, HandshakeExporterAndKeyIds) {
    // The PC identity is stored like the panel's, under its own names.
    const QString pcFolder = ids().dir.filePath(QStringLiteral("pc"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(pcFolder).filePath(QLatin1String(kPcKeyFileName))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFile::exists(QDir(pcFolder).filePath(QLatin1String(kPcCertFileName))));
    EXPECT_EQ(ids().pc.certificate.subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("Zelvanor PC"));
    EXPECT_EQ(ids().pc.keyId.size(), kKeyIdChars);
    EXPECT_NE(ids().pc.keyId, ids().panel.keyId);

    auto server = makeServer();
    auto client = makeClient();
    EXPECT_EQ(client->state(), TlsEngine::State::Handshaking);
    EXPECT_TRUE(client->hasCiphertext());  // the ClientHello
    EXPECT_FALSE(server->hasCiphertext());
    EXPECT_TRUE(client->exportKeyingMaterial("EXPORTER-x", {}, 32).isEmpty());
    EXPECT_TRUE(client->peerKeyId().isEmpty());

    pump(*client, *server);
    ASSERT_TRUE(client->isEstablished()) << client->errorString().toStdString();
    ASSERT_TRUE(server->isEstablished()) << server->errorString().toStdString();

    EXPECT_EQ(client->ownKeyId(), ids().pc.keyId);
    EXPECT_EQ(server->ownKeyId(), ids().panel.keyId);
    EXPECT_EQ(client->peerKeyId(), server->ownKeyId());
    EXPECT_EQ(server->peerKeyId(), client->ownKeyId());
    EXPECT_EQ(client->peerPublicKeyDer(), server->ownPublicKeyDer());
    EXPECT_EQ(client->peerKeyHash().size(), kKeyHashBytes);
    EXPECT_EQ(keyIdOfHash(server->peerKeyHash()), ids().pc.keyId);

    const QByteArray label = "EXPORTER-zelvanor-media";
    const QByteArray context = QByteArray::fromHex("0000000101");
    const QByteArray mine = client->exportKeyingMaterial(label, context, 44);
    EXPECT_EQ(mine.size(), 44);
    EXPECT_EQ(mine, server->exportKeyingMaterial(label, context, 44));
    EXPECT_NE(mine, client->exportKeyingMaterial("EXPORTER-zelvanor-srt", context, 44));
    EXPECT_NE(mine, client->exportKeyingMaterial(label, QByteArray::fromHex("0000000102"), 44));
    EXPECT_EQ(client->exportKeyingMaterial("EXPORTER-zelvanor-cpace-sid", {}, 16),
              server->exportKeyingMaterial("EXPORTER-zelvanor-cpace-sid", {}, 16));
    EXPECT_TRUE(client->exportKeyingMaterial(label, context, 0).isEmpty());
    EXPECT_TRUE(client->exportKeyingMaterial(label, context, 1 << 20).isEmpty());

    // Another session between the same two keys exports something else.
    auto server2 = makeServer();
    auto client2 = makeClient();
    pump(*client2, *server2);
    ASSERT_TRUE(client2->isEstablished());
    EXPECT_NE(client2->exportKeyingMaterial(label, context, 44), mine);
    EXPECT_EQ(client2->peerKeyId(), client->peerKeyId());
}

TEST(TlsEngine, DataBothWaysInArbitraryPieces) {
    auto server = makeServer();
    auto client = makeClient();
    // Written before the handshake: waits, then goes first.
    EXPECT_TRUE(client->writePlaintext("early "));
    const QByteArray big = patternBytes(1 << 20, 7);
    const QByteArray bigBack = patternBytes((1 << 20) + 13, 8);

    pump(*client, *server, 997, 1);
    ASSERT_TRUE(client->isEstablished() && server->isEstablished());
    EXPECT_TRUE(client->writePlaintext(big));
    EXPECT_TRUE(server->writePlaintext(bigBack.left(5000)));
    EXPECT_TRUE(server->writePlaintext(bigBack.mid(5000)));
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(client->writePlaintext(QByteArray(1, char(i))));
    pump(*client, *server, 4093, 2);

    QByteArray small;
    for (int i = 0; i < 100; ++i) small += char(i);
    const QByteArray atServer = server->readPlaintext();
    EXPECT_EQ(atServer.size(), 6 + big.size() + 100);
    EXPECT_TRUE(atServer == "early " + big + small);
    EXPECT_TRUE(client->readPlaintext() == bigBack);
    EXPECT_FALSE(server->hasPlaintext());
    EXPECT_TRUE(server->readPlaintext().isEmpty());

    // Byte by byte works too.
    EXPECT_TRUE(server->writePlaintext("one byte at a time"));
    pump(*client, *server, 1, 3);
    EXPECT_EQ(client->readPlaintext(), "one byte at a time");

    // An orderly close reaches the other side.
    client->close();
    EXPECT_EQ(client->state(), TlsEngine::State::Closed);
    EXPECT_FALSE(client->writePlaintext("late"));
    pump(*client, *server);
    EXPECT_TRUE(server->peerClosed());
    EXPECT_EQ(server->state(), TlsEngine::State::Closed);
    EXPECT_FALSE(server->writePlaintext("late"));
}

TEST(TlsEngine, TamperingFailsCleanly) {
    // A flipped byte in an application record.
    {
        auto server = makeServer();
        auto client = makeClient();
        pump(*client, *server);
        ASSERT_TRUE(server->isEstablished());
        client->writePlaintext(QByteArray(300, 'a'));
        QByteArray record = client->takeCiphertext();
        record[100] = char(record[100] ^ 0x01);
        EXPECT_FALSE(server->feedCiphertext(record));
        EXPECT_EQ(server->state(), TlsEngine::State::Failed);
        EXPECT_FALSE(server->errorString().isEmpty());
        EXPECT_TRUE(server->readPlaintext().isEmpty());
        EXPECT_FALSE(server->writePlaintext("more"));
        EXPECT_FALSE(server->feedCiphertext("anything"));
        // The alert tells the client, which fails as well.
        client->feedCiphertext(server->takeCiphertext());
        EXPECT_EQ(client->state(), TlsEngine::State::Failed);
        EXPECT_TRUE(client->errorString().contains(QStringLiteral("alert"))) << client->errorString().toStdString();
    }
    // A flipped byte in the server's handshake flight.
    {
        auto server = makeServer();
        auto client = makeClient();
        server->feedCiphertext(client->takeCiphertext());
        QByteArray flight = server->takeCiphertext();
        flight[flight.size() - 10] = char(flight[flight.size() - 10] ^ 0x40);
        EXPECT_FALSE(client->feedCiphertext(flight));
        EXPECT_EQ(client->state(), TlsEngine::State::Failed);
        EXPECT_TRUE(client->exportKeyingMaterial("EXPORTER-x", {}, 16).isEmpty());
    }
    // Not TLS at all.
    {
        auto server = makeServer();
        EXPECT_FALSE(server->feedCiphertext("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_FALSE(server->errorString().isEmpty());
    }
}

TEST(TlsEngine, RefusesPeersWithoutCertificateOrTls13) {
    // A TLS 1.3 client that shows no certificate.
    {
        auto server = makeServer();
        RawPeer client(false, TLS1_3_VERSION, nullptr);
        pump(client, *server);
        EXPECT_EQ(server->state(), TlsEngine::State::Failed);
        EXPECT_TRUE(server->errorString().contains(QStringLiteral("certificate"))) << server->errorString().toStdString();
        EXPECT_TRUE(server->peerKeyId().isEmpty());
    }
    // A client that speaks TLS 1.2 at most, with a certificate.
    {
        auto server = makeServer();
        RawPeer client(false, TLS1_2_VERSION, &ids().pc);
        pump(client, *server);
        EXPECT_EQ(server->state(), TlsEngine::State::Failed);
        EXPECT_FALSE(client.established());
        EXPECT_TRUE(server->errorString().contains(QStringLiteral("protocol"))) << server->errorString().toStdString();
    }
    // A server that speaks TLS 1.2 at most.
    {
        auto client = makeClient();
        RawPeer server(true, TLS1_2_VERSION, &ids().panel);
        for (int i = 0; i < 5; ++i) {
            server.feed(client->takeCiphertext());
            client->feedCiphertext(server.take());
        }
        EXPECT_EQ(client->state(), TlsEngine::State::Failed);
        EXPECT_FALSE(server.established());
    }
}

TEST(TlsEngine, BadCredentialsGiveAFailedEngine) {
    const QByteArray keyPem = ids().panel.privateKey.toPem();
    const QByteArray certPem = ids().panel.certificate.toPem();
    const QByteArray otherCert = ids().pc.certificate.toPem();
    const struct {
        QByteArray key, cert;
        const char* expected;
    } cases[] = {{"", certPem, "private key"},
                 {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", certPem, "private key"},
                 {keyPem, "not a certificate", "certificate"},
                 {keyPem, otherCert, "does not fit"}};
    for (const auto& c : cases) {
        for (auto mode : {TlsEngine::Mode::Client, TlsEngine::Mode::Server}) {
            TlsEngine engine(mode, c.key, c.cert);
            EXPECT_EQ(engine.state(), TlsEngine::State::Failed);
            EXPECT_TRUE(engine.errorString().contains(QLatin1String(c.expected))) << engine.errorString().toStdString();
            EXPECT_FALSE(engine.feedCiphertext("\x16\x03\x01"));
            EXPECT_FALSE(engine.writePlaintext("x"));
            EXPECT_TRUE(engine.takeCiphertext().isEmpty());
            EXPECT_TRUE(engine.ownKeyId().isEmpty());
        }
    }
}

// Qt loads libssl at run time for QSslSocket; the library links OpenSSL 3
// directly. Both must be one and the same OpenSSL, and work side by side:
// a QSslSocket client talks to an engine server over loopback.
TEST(TlsEngine, WorksBesideQtsOwnTls) {
    ASSERT_TRUE(QSslSocket::supportsSsl());
    EXPECT_EQ(QSslSocket::sslLibraryVersionNumber(), long(OpenSSL_version_num()));
    EXPECT_EQ(QSslSocket::sslLibraryVersionString(), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)));

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto engine = makeServer();
    QTcpSocket* accepted = nullptr;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        accepted = listener.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::readyRead, accepted, [&] {
            engine->feedCiphertext(accepted->readAll());
            accepted->write(engine->takeCiphertext());
        });
    });

    QSslSocket qtClient;
    qtClient.setPeerVerifyMode(QSslSocket::VerifyNone);
    qtClient.setProtocol(QSsl::TlsV1_3OrLater);
    qtClient.setPrivateKey(ids().pc.privateKey);
    qtClient.setLocalCertificate(ids().pc.certificate);
    qtClient.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(waitFor([&] { return qtClient.isEncrypted() && engine->isEstablished(); }))
        << engine->errorString().toStdString() << " / " << qtClient.errorString().toStdString();
    EXPECT_EQ(qtClient.sessionProtocol(), QSsl::TlsV1_3);
    EXPECT_EQ(engine->peerKeyId(), ids().pc.keyId);
    EXPECT_EQ(keyIdOf(qtClient.peerCertificate()), engine->ownKeyId());

    // Meanwhile two engines in memory in the same thread.
    auto memServer = makeServer();
    auto memClient = makeClient();
    pump(*memClient, *memServer);
    EXPECT_TRUE(memClient->isEstablished());

    const QByteArray request = patternBytes(200000, 11);
    qtClient.write(request);
    QByteArray received;
    ASSERT_TRUE(waitFor([&] {
        received += engine->readPlaintext();
        return received.size() >= request.size();
    }));
    EXPECT_TRUE(received == request);

    EXPECT_TRUE(engine->writePlaintext("pong"));
    accepted->write(engine->takeCiphertext());
    QByteArray reply;
    ASSERT_TRUE(waitFor([&] {
        reply += qtClient.readAll();
        return reply.size() >= 4;
    }));
    EXPECT_EQ(reply, "pong");
    EXPECT_EQ(engine->state(), TlsEngine::State::Established);
}
