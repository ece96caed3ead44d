// record-fuzz-corpus [CORPUS_DIR] — starts the built exchange-sim, makes the calls the client
// makes (discovery, update, login, notices, data packets, loader, crypto service, identity
// card), and writes each answer as it came over the wire into CORPUS_DIR/<target>/ as seeds
// of the fuzz targets (default: fuzz/corpus of the working folder). Files are named
// "sim_<call>"; a second run overwrites them. Answers past MaxSeedBytes are left out.
#include "discovery/zlmPathLoaderIntf.h"
#include "login/LoginIntf.h"
#include "login/md5.h"
#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/software_id.h"
#include "server/marl_LoaderIntf.h"
#include "signature/ctcRequestsCreator.h"
#include "signature/ctcResponseManager.h"
#include "sim/sim_calls.h"
#include "soap/inflate_response.h"
#include "soap/soap_client.h"
#include "support/sim_process.h"
#include "update/UpdateSrvIntf.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTcpSocket>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace simtest;

namespace {

// Bodies larger than this are reported and skipped, not saved; 200 * 1024 is 204,800 bytes, so an
// answer of 204,801 bytes is left out.
constexpr qsizetype MaxSeedBytes = 200 * 1024;
// The client version sent with the update check and with both login records, password and
// signature.
const QString ClientVersion = u"1.0.23.2"_s;

// Every recording failure becomes a std::runtime_error. main catches it as std::exception, prints
// it and exits with 1. Being [[noreturn]] lets callers use it where a value would otherwise be
// returned.
[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Writes seeds under one root folder, with one subfolder per fuzz target. It counts only the files
// actually written, so main can report that total.
class CorpusWriter
{
public:
    explicit CorpusWriter(QString root) : m_root(std::move(root)) { }

    // An empty body is taken as a failed call and stops the whole recording. An oversized one is
    // only skipped, returns early and is not counted. Truncate keeps a shorter answer from a later
    // run from leaving old bytes at the end of the file.
    void save(const QString &target, const QString &name, const QByteArray &body)
    {
        if (body.isEmpty())
            fail(u"empty answer for %1/%2"_s.arg(target, name));
        if (body.size() > MaxSeedBytes) {
            std::printf("skipped %s/%s: %lld bytes\n", qPrintable(target), qPrintable(name), qint64(body.size()));
            return;
        }
        // The target subfolder is made on first use. mkpath also makes any missing folders between
        // the root and the target.
        const QDir dir(m_root + u'/' + target);
        if (!dir.exists() && !QDir().mkpath(dir.path()))
            fail(u"cannot create "_s + dir.path());
        QFile file(dir.filePath(u"sim_"_s + name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
            fail(u"cannot write "_s + file.fileName());
        std::printf("%s/%s: %lld bytes\n", qPrintable(target), qPrintable(name), qint64(body.size()));
        // Only reached after a full write, so the count matches the files on disk.
        ++m_count;
    }

    int count() const { return m_count; }

private:
    QString m_root;
    int m_count = 0;
};

// A SOAP client that keeps the last raw answer body, before any inflating.
class RecordingClient
{
public:
    // The hook gets the answer body by reference. It first copies it into m_last, then, when
    // inflating is set, inflates it in place. So m_last keeps the bytes as sent while the client
    // goes on with the inflated ones.
    RecordingClient(const QUrl &url, bool inflating = false)
    {
        m_client.setUrl(url);
        m_client.setResponseHook([this, inflating](const QString &, QByteArray &response) {
            m_last = response;
            if (inflating)
                soap::InflateResponse(response);
        });
    }

    soap::SoapClient &client() { return m_client; }

    // Runs one call and hands back what the server sent, a fault included.
    QByteArray answer(const std::function<void(soap::SoapClient &)> &call)
    {
        // Clearing first means a call that got no answer body returns an empty array, which
        // CorpusWriter::save then refuses.
        m_last.clear();
        // Only SoapFault is swallowed, and whatever the hook captured for that call is returned as
        // the seed. Any other exception goes up to main.
        try {
            call(m_client);
        } catch (const soap::SoapFault &) {
            // A fault is an answer like any other.
        }
        return m_last;
    }

private:
    soap::SoapClient m_client;
    QByteArray m_last;
};

// setPath replaces the whole path of the simulator's base URL and keeps its scheme, host and port.
QUrl serviceUrl(const testsupport::SimProcess &sim, const QString &path)
{
    QUrl url = sim.baseUrl();
    url.setPath(path);
    return url;
}

// One request frame to the crypto service, and its whole answer frame.
QByteArray cryptoExchange(quint16 port, const QByteArray &request)
{
    // Reads until the service closes the connection or 30 seconds pass with no data. The final
    // readAll picks up bytes that arrived together with the close. A result under 5 bytes is
    // refused, because callers treat everything after the first 5 bytes as the XML body
    // (frame.mid(5)).
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(30'000))
        fail(u"crypto service: "_s + socket.errorString());
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30'000))
        answer += socket.readAll();
    answer += socket.readAll();
    if (answer.size() < 5)
        fail(u"crypto service: no answer frame"_s);
    return answer;
}

// The frame reader's seed: piece size, expected type, the standard cap, then the frame.
QByteArray frameSeed(signature::CsMessageType expected, const QByteArray &frame)
{
    // For example, a sign answer becomes the byte 0x10, the byte value of CsMessageType::Sign and
    // 0xFF, followed by the frame unchanged.
    return QByteArray(1, char(16)) + char(quint8(expected)) + char(0xFF) + frame;
}

class Recorder
{
public:
    // Keeps references, so the simulator and the writer must outlive the Recorder. login() sets
    // m_sessionKey and loader() sends it, so login must run before loader.
    Recorder(testsupport::SimProcess &sim, CorpusWriter &out) : m_sim(sim), m_out(out) { }

    // The same answer for menu "3" is saved for two targets.
    void discovery()
    {
        RecordingClient rio(serviceUrl(m_sim, u"/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"_s));
        QString menu, paths, msg;
        const auto ask = [&](const QString &softwareId, const QString &menuId) {
            return rio.answer([&](soap::SoapClient &c) {
                discovery::IPathLoaderSrv(c).GetDllPathAndMenu(softwareId, menuId, menu, paths, msg);
            });
        };
        const QByteArray three = ask(platform::SoftwareID, u"3"_s);
        m_out.save(u"discovery_answer"_s, u"menu3.xml"_s, three);
        m_out.save(u"envelope_reader"_s, u"discovery.xml"_s, three);
        // The menu and paths come from the call at 872. Saving them here, before the next ask
        // overwrites both, is what ties them to that answer. A NUL byte separates the two texts.
        m_out.save(u"discovery_answer"_s, u"split.txt"_s, menu.toUtf8() + '\0' + paths.toUtf8());
        m_out.save(u"discovery_answer"_s, u"menu.xml"_s, ask(platform::SoftwareID, QString()));
        m_out.save(u"discovery_answer"_s, u"refused.xml"_s, ask(u"{00000000-0000-0000-0000-000000000000}"_s, {}));
    }

    // All three answers go to the soap_answer target. The third uses a software ID given as
    // "{unknown}" and is saved as the refusal seed.
    void update()
    {
        RecordingClient rio(serviceUrl(m_sim, u"/scripts/UpdateSrv.dll/soap/IUpdateSrv"_s));
        QString message;
        int code = 0;
        m_out.save(u"soap_answer"_s, u"check_version.xml"_s, rio.answer([&](soap::SoapClient &c) {
            update::IUpdateSrv(c).CheckVersionNew(platform::SoftwareID, ClientVersion, message, code);
        }));
        m_out.save(u"soap_answer"_s, u"download_link.xml"_s, rio.answer([&](soap::SoapClient &c) {
            update::IUpdateSrv(c).GetDownloadLinkNew(platform::SoftwareID, message, code);
        }));
        m_out.save(u"soap_answer"_s, u"update_refused.xml"_s, rio.answer([&](soap::SoapClient &c) {
            update::IUpdateSrv(c).CheckVersionNew(u"{unknown}"_s, ClientVersion, message, code);
        }));
    }

    // Records the server time answers, a successful password login and a refused one.
    void login()
    {
        RecordingClient rio(serviceUrl(m_sim, u"/scripts/LoginSrv.dll/soap/ILoginSRV"_s));
        m_out.save(u"login_answer"_s, u"server_time.xml"_s,
                   rio.answer([](soap::SoapClient &c) { (void)login::ILogin(c).GetServerDateTime(); }));
        m_out.save(u"login_answer"_s, u"server_utc_time.xml"_s, rio.answer([](soap::SoapClient &c) {
            double time = 0;
            login::ILogin(c).GetServerUTCDateTime(time);
        }));

        login::TAuthorisationData data{u"ivanov"_s, login::passwordDigest(u"demo"_s), platform::SoftwareID,
                                       ClientVersion};
        login::TAuthorizedUserData user;
        m_out.save(u"login_answer"_s, u"password.xml"_s,
                   rio.answer([&](soap::SoapClient &c) { login::ILogin(c).LoginByPassword(data, user); }));
        // The session key of the good login is needed later by loader's WriteLot, so its absence
        // stops the recording here.
        if (user.SessionKey.isEmpty())
            fail(u"the password login gave no session key"_s);
        m_sessionKey = user.SessionKey;

        // Same login data with another password digest. The fault is swallowed by answer(), so the
        // fault envelope itself becomes two seeds.
        data.Password = login::passwordDigest(u"wrong"_s);
        login::TAuthorizedUserData refused;
        const QByteArray fault =
            rio.answer([&](soap::SoapClient &c) { login::ILogin(c).LoginByPassword(data, refused); });
        m_out.save(u"login_answer"_s, u"password_refused.xml"_s, fault);
        m_out.save(u"envelope_reader"_s, u"login_fault.xml"_s, fault);
    }

    void notices()
    {
        RecordingClient rio(serviceUrl(m_sim, u"/scripts/ZELMInfo.dll/soap/IZELMInfo"_s));
        QString response;
        m_out.save(u"notices_answer"_s, u"notices.xml"_s, rio.answer([&](soap::SoapClient &c) {
            noticeboard::IZELMInfo(c).GetNotices(platform::SoftwareID, response);
        }));
        m_out.save(u"notices_answer"_s, u"refused.xml"_s, rio.answer([&](soap::SoapClient &c) {
            noticeboard::IZELMInfo(c).GetNotices(u"{unknown}"_s, response);
        }));
    }

    // Each provider is asked twice, with 1 and with 1 | 4 as the last argument. The packet taken
    // out of each answer goes to binary_packet or xml_packet. The whole envelopes go to params and
    // envelope_reader.
    void dataPackets()
    {
        RecordingClient rio(serviceUrl(m_sim, u"/soap/IAppServerSOAP"_s));
        const server::Params templateParams =
            params({in(u"id_bid_type"_s, 28), in(u"id_type_market"_s, 1), cursor(u"vpCursor"_s)});
        const server::Params viewParams =
            params({in(u"VSPARAMS"_s, u"512;;17;Мои заявки;"_s), in(u"vsFromOff"_s, QString()), in(u"VNFIRST"_s, 0),
                    in(u"VNLAST"_s, 1000), cursor(u"VpCursor"_s), outString(u"VsRetStr"_s)});
        const server::Params termsParams =
            params({in(u"viIdGood"_s, 1), in(u"vFromOFF"_s, 0), cursor(u"vpCursor"_s)});

        // params is a reference to one of the lists above, which outlive the loop that uses these
        // entries.
        struct Packet
        {
            QString name;
            QString provider;
            const server::Params &params;
        };
        for (const Packet &p : {Packet{u"template"_s, u"odpUniTemplate"_s, templateParams},
                                Packet{u"bids_view"_s, u"odpViewN"_s, viewParams},
                                Packet{u"payment_terms"_s, u"get_usl_opl_db_OP"_s, termsParams}}) {
            RecordsAnswer binary, xml;
            const QByteArray binaryAnswer =
                rio.answer([&](soap::SoapClient &c) { binary = getRecords(c, p.provider, p.params, 1); });
            const QByteArray xmlAnswer =
                rio.answer([&](soap::SoapClient &c) { xml = getRecords(c, p.provider, p.params, 1 | 4); });
            m_out.save(u"binary_packet"_s, p.name + u".cds"_s, binary.packet);
            m_out.save(u"xml_packet"_s, p.name + u".xml"_s, xml.packet);
            m_out.save(u"params"_s, p.name + u".xml"_s, binaryAnswer);
            m_out.save(u"envelope_reader"_s, p.name + u".xml"_s, xmlAnswer);
        }
        // The execute call's envelope is a further params seed.
        m_out.save(u"params"_s, u"execute.xml"_s, rio.answer([&](soap::SoapClient &c) {
            (void)execute(c, u"odpViewN"_s, viewParams);
        }));
        // A provider name the simulator does not have, recorded as whatever answer it gives, a
        // fault included.
        m_out.save(u"envelope_reader"_s, u"unknown_provider.xml"_s, rio.answer([&](soap::SoapClient &c) {
            (void)getRecords(c, u"no_such_provider"_s, templateParams, 1);
        }));
    }

    // Records loader answers. The two WriteLot calls differ only in the session key: the one from
    // login() and a text that is not one.
    void loader()
    {
        RecordingClient rio(m_sim.loaderUrl());
        int result = 0;
        m_out.save(u"soap_answer"_s, u"nsi_goods_groups.xml"_s, rio.answer([&](soap::SoapClient &c) {
            (void)server::Imarl_Loader(c).GetNsiData1(70, 1, 0, QString(), result);
        }));
        int count = 0;
        QString message;
        m_out.save(u"soap_answer"_s, u"bid_count.xml"_s, rio.answer([&](soap::SoapClient &c) {
            server::Imarl_Loader(c).GetViewBidCountN(u"512;;17;Мои заявки;"_s, QString(), count, message);
        }));

        // lotArray runs on the client outside answer(), so its own exchange is not saved. The next
        // answer() clears m_last anyway.
        const LotRows lot = lotArray(rio.client(), 28, {validLot()});
        m_out.save(u"soap_answer"_s, u"write_lot.xml"_s, rio.answer([&](soap::SoapClient &c) {
            QString error;
            (void)server::Imarl_Loader(c).WriteLot(28, 1, int(lot.data.size()), 1, lot.data, validPaymentTerms(),
                                                   m_sessionKey, error);
        }));
        m_out.save(u"soap_answer"_s, u"write_lot_refused.xml"_s, rio.answer([&](soap::SoapClient &c) {
            QString error;
            (void)server::Imarl_Loader(c).WriteLot(28, 1, int(lot.data.size()), 1, lot.data, validPaymentTerms(),
                                                   u"not-a-session-key"_s, error);
        }));
    }

    // The steps depend on each other in order. The list gives the certificate ID to sign with. The
    // login service gives the temp key to sign. The returned signature then feeds the verify
    // request and the signature login. Each answer frame reaches the response manager without its
    // first 5 bytes, with length size - 5.
    void cryptoService()
    {
        using signature::CsMessageType;
        const signature::TResponseManager responses;
        QString error;

        signature::TRequestsCreatorForCS listRequest;
        listRequest.CreateBufForSignCertificateList();
        const QByteArray listFrame = cryptoExchange(m_sim.cryptoPort(), listRequest.BufferForPackage());
        saveCryptoAnswer(u"list"_s, CsMessageType::CertificateList, listFrame);
        signature::TArrayCertificateInfo certificates;
        if (!responses.XmlBufWithCertificatesToCertificateList(listFrame.mid(5), int(listFrame.size() - 5),
                                                                certificates, error))
            fail(u"crypto service list: "_s + error);
        QString ivanov;
        // If several subjects match, the last matching certificate is used.
        for (const signature::TCertificateInfo &certificate : std::as_const(certificates)) {
            if (certificate.CertSubjectName().contains(u"Иванов"))
                ivanov = certificate.IDCertificate;
        }
        if (ivanov.isEmpty())
            fail(u"crypto service: no certificate of Ivanov"_s);

        // The session's temporary key signed, as the signature login does.
        QString tempKey;
        RecordingClient loginRio(serviceUrl(m_sim, u"/scripts/LoginSrv.dll/soap/ILoginSRV"_s));
        m_out.save(u"login_answer"_s, u"temp_key.xml"_s,
                   loginRio.answer([&](soap::SoapClient &c) { login::ILogin(c).GetTempKey(tempKey); }));
        // The temp key is signed as Base64 of its UTF-8 bytes. The verify request below sends the
        // same content, so it checks exactly what was signed.
        const QString content = QString::fromLatin1(tempKey.toUtf8().toBase64());

        signature::TRequestsCreatorForCS signRequest;
        signRequest.CreateBufForSignString(ivanov, "ivanov-cs", QDateTime::currentDateTimeUtc(), content);
        const QByteArray signFrame = cryptoExchange(m_sim.cryptoPort(), signRequest.BufferForPackage());
        saveCryptoAnswer(u"sign"_s, CsMessageType::Sign, signFrame);
        QByteArray signatureText;
        signature::TCertificateInfo signer;
        if (!responses.GetSignatureAndCertificateInfoFromXmlBuff(signFrame.mid(5), int(signFrame.size() - 5),
                                                                  signatureText, signer, error))
            fail(u"crypto service sign: "_s + error);
        // signatureText is Base64; decoding it gives the DER bytes the signature target reads.
        m_out.save(u"signature"_s, u"crypto_service.der"_s, QByteArray::fromBase64(signatureText));

        signature::TRequestsCreatorForCS verifyRequest;
        verifyRequest.CreateBufForVerifySignature(content, signatureText);
        saveCryptoAnswer(u"verify"_s, CsMessageType::Verify,
                         cryptoExchange(m_sim.cryptoPort(), verifyRequest.BufferForPackage()));

        // The subscriber text is Base64 of a small XML fragment, used by both the envelop and the
        // IAP requests.
        const QString subscriber = QString::fromLatin1(QByteArray("<subscriber/>").toBase64());
        signature::TRequestsCreatorForCS envelopRequest;
        envelopRequest.CreateBufForEnvelopSubscriberString(ivanov, "ivanov-cs", QDateTime::currentDateTimeUtc(),
                                                           subscriber);
        saveCryptoAnswer(u"envelop"_s, CsMessageType::EnvelopSubscriber,
                         cryptoExchange(m_sim.cryptoPort(), envelopRequest.BufferForPackage()));

        signature::TRequestsCreatorForCS iapRequest;
        iapRequest.CreateBufForCreateIapString(subscriber);
        saveCryptoAnswer(u"iap"_s, CsMessageType::CreateIap,
                         cryptoExchange(m_sim.cryptoPort(), iapRequest.BufferForPackage()));

        // Same sign request but with the text "wrong" in place of "ivanov-cs", so the service's
        // error answer is recorded.
        signature::TRequestsCreatorForCS wrongPassword;
        wrongPassword.CreateBufForSignString(ivanov, "wrong", QDateTime::currentDateTimeUtc(), content);
        saveCryptoAnswer(u"error_report"_s, CsMessageType::Sign,
                         cryptoExchange(m_sim.cryptoPort(), wrongPassword.BufferForPackage()));

        // The signature login with the service's signature: the answer carries the signer's certificate.
        login::TAuthorisationDataEDS data{tempKey,
                                          u"99999!!!"_s + QString::fromLatin1(signatureText.toBase64()),
                                          platform::SoftwareID, ClientVersion};
        // Filled by the login call but not used afterwards; only the raw answer is kept.
        login::TAuthorizedUserData user;
        login::TSignerCertificateData certificate;
        m_out.save(u"login_answer"_s, u"signature.xml"_s, loginRio.answer([&](soap::SoapClient &c) {
            login::ILogin(c).LoginByElectronicSignature(data, user, certificate);
        }));
    }

    // Posts JSON to the identity-card service and saves the raw answers. The first request carries
    // Base64 of "content".
    void identityCard()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(m_sim.idCardUrl());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
        // Each post spins a local event loop until the reply finishes, then reads the whole body.
        // The reply is released with deleteLater.
        const auto post = [&](const QByteArray &body) {
            QNetworkReply *reply = network.post(request, body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QByteArray answer = reply->readAll();
            reply->deleteLater();
            return answer;
        };
        const QByteArray signedAnswer = post(R"({"data":")" + QByteArray("content").toBase64() + R"("})");
        m_out.save(u"idcard_answer"_s, u"signed.json"_s, signedAnswer);
        m_out.save(u"idcard_answer"_s, u"no_data.json"_s, post(R"({"data":""})"));

        // The signature is cut out by plain text search. The key text "sig":" is 7 characters
        // long, so the value starts 7 past it and runs to the next quote. Without that key no
        // signature seed is written.
        const qsizetype sig = signedAnswer.indexOf(R"("sig":")");
        if (sig >= 0) {
            const qsizetype start = sig + 7;
            m_out.save(u"signature"_s, u"identity_card.der"_s,
                       QByteArray::fromBase64(signedAnswer.mid(start, signedAnswer.indexOf('"', start) - start)));
        }
    }

    // Only the first certificate in ca.pem is saved, as DER, for the cert_info target.
    void certificates()
    {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(QDir(m_sim.dataDir()).filePath(u"ca.pem"_s));
        if (ca.isEmpty())
            fail(u"no ca.pem in the simulator's data folder"_s);
        m_out.save(u"cert_info"_s, u"ca.der"_s, ca.first().toDer());
    }

    // The application server's answers as a bare zlib stream, after a restart with --compress.
    void compressed()
    {
        // Runs last, because the restart with --compress changes the answers of every call made
        // after it. The client is built with inflating set, so it parses inflated bodies while the
        // seed keeps the compressed bytes.
        if (!m_sim.restart({u"--compress"_s}))
            fail(m_sim.errorString());
        RecordingClient rio(serviceUrl(m_sim, u"/soap/IAppServerSOAP"_s), true);
        const QByteArray body = rio.answer([&](soap::SoapClient &c) {
            (void)getRecords(c, u"odpUniTemplate"_s,
                             params({in(u"id_bid_type"_s, 28), in(u"id_type_market"_s, 1), cursor(u"vpCursor"_s)}), 1);
        });
        m_out.save(u"inflate"_s, u"template.z"_s, body);
    }

private:
    // Each crypto answer gives two seeds. One is the whole frame behind the frameSeed prefix. The
    // other is the XML after its first 5 bytes.
    void saveCryptoAnswer(const QString &name, signature::CsMessageType expected, const QByteArray &frame)
    {
        m_out.save(u"cs_frame"_s, name + u".bin"_s, frameSeed(expected, frame));
        m_out.save(u"cs_response"_s, name + u".xml"_s, frame.mid(5));
    }

    testsupport::SimProcess &m_sim;
    CorpusWriter &m_out;
    // Set by login(), read by loader().
    QString m_sessionKey;
};

} // namespace

// Exit codes: 2 when the corpus folder is missing, which is never created here (only its
// subfolders are). 1 when the simulator does not start or any step throws. The steps run in a
// fixed order: login before loader, and compressed last.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The folder argument is decoded with the local 8-bit encoding. The default path is relative
    // to the working folder.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"fuzz/corpus"_s;
    if (!QDir(root).exists()) {
        std::fprintf(stderr, "no corpus folder %s (run from the repository root or name it)\n", qPrintable(root));
        return 2;
    }
    CorpusWriter out(root);
    testsupport::SimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "exchange-sim did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    try {
        Recorder recorder(sim, out);
        recorder.discovery();
        recorder.update();
        recorder.login();
        recorder.notices();
        recorder.dataPackets();
        recorder.loader();
        recorder.cryptoService();
        recorder.identityCard();
        recorder.certificates();
        recorder.compressed();
    } catch (const platform::UserError &error) {
        std::fprintf(stderr, "recording stopped: %s\n", qPrintable(error.message()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "recording stopped: %s\n", error.what());
        return 1;
    }
    // The count covers written seeds only; skipped oversized answers are not included.
    std::printf("%d seeds written under %s\n", out.count(), qPrintable(root));
    return 0;
}
