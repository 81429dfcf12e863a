// Channel message framing, the session's update options and its key.

#include "ChannelMessage.h"
#include "RailCommand.h"
#include "SessionKey.h"
#include "ShareMessages.h"
#include "TileDiff.h"
#include "UpdateOptions.h"

#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "qzshare/qzshare.h"

namespace {

// The payload of a client's message as its channel plug-in builds it.
QByteArray clientPayload(wStream* s)
{
    const QByteArray message(reinterpret_cast<const char*>(Stream_Buffer(s)), int(Stream_Length(s)));
    Stream_Free(s, TRUE);
    ChannelMessage decoded;
    QString error;
    return decodeChannelMessage(message, &decoded, &error) ? decoded.payload : QByteArray("invalid");
}

} // namespace

class TestDisplayProtocol : public QObject
{
    Q_OBJECT

private slots:
    void messageRoundTrip();
    void malformedMessagesAreRejected_data();
    void malformedMessagesAreRejected();
    void u16Payloads();
    void railCommands_data();
    void railCommands();
    void optionsReport();
    void optionsApplyValidValues();
    void invalidOptionsChangeNothing_data();
    void invalidOptionsChangeNothing();
    void tileDiffReportsOnlyChangedTiles();
    void tileDiffAfterResize();
    void sessionKeyNeedsAFullLengthExponent();
    void shareMessagesMatchTheClient();
    void shortShareRequestsAreDropped_data();
    void shortShareRequestsAreDropped();
};

void TestDisplayProtocol::messageRoundTrip()
{
    const QByteArray encoded = encodeChannelMessage(3, "{\"success\":true}");
    QCOMPARE(encoded.left(8), QByteArray::fromHex("0300000010000000"));
    ChannelMessage message;
    QString error;
    QVERIFY(decodeChannelMessage(encoded, &message, &error));
    QCOMPARE(message.type, quint16(3));
    QCOMPARE(message.payload, QByteArray("{\"success\":true}"));

    QVERIFY(decodeChannelMessage(encodeChannelMessage(7, QByteArray()), &message, &error));
    QCOMPARE(message.type, quint16(7));
    QVERIFY(message.payload.isEmpty());
}

void TestDisplayProtocol::malformedMessagesAreRejected_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short header") << QByteArray::fromHex("01000000040000");
    QTest::newRow("payload missing") << QByteArray::fromHex("0100000004000000aabb");
    QTest::newRow("extra bytes") << QByteArray::fromHex("0100000001000000aabb");
    QTest::newRow("huge length") << QByteArray::fromHex("01000000ffffffff");
}

void TestDisplayProtocol::malformedMessagesAreRejected()
{
    QFETCH(QByteArray, data);
    ChannelMessage message;
    QString error;
    QVERIFY(!decodeChannelMessage(data, &message, &error));
    QVERIFY(!error.isEmpty());
}

void TestDisplayProtocol::u16Payloads()
{
    const QByteArray payload = encodeU16List({ 640, 480, 0xFFFF, 1 });
    QCOMPARE(payload, QByteArray::fromHex("8002e001ffff0100"));
    quint16 values[4];
    QVERIFY(decodeU16List(payload, 4, values));
    QCOMPARE(values[0], quint16(640));
    QCOMPARE(values[2], quint16(0xFFFF));
    QVERIFY(!decodeU16List(payload.left(7), 4, values));
}

void TestDisplayProtocol::railCommands_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QByteArray>("payload");
    // The decoded command in short, empty when it is refused.
    QTest::addColumn<QString>("decoded");
    QTest::newRow("geometry") << quint16(5) << QByteArray::fromHex("0c006000" "36010000" "dc000000" "2a030000" "6c020000")
                              << QStringLiteral("5 60000c 0 310,220,810,620");
    QTest::newRow("negative edges") << quint16(5) << QByteArray::fromHex("01000000" "f6ffffff" "ecffffff" "64000000" "c8000000")
                                    << QStringLiteral("5 1 0 -10,-20,100,200");
    QTest::newRow("z-order") << quint16(7) << QByteArray::fromHex("0100000002000000") << QStringLiteral("7 1 2 0,0,0,0");
    QTest::newRow("activate, longer") << quint16(8) << QByteArray::fromHex("03000000ff") << QStringLiteral("8 3 0 0,0,0,0");
    // The third monitor has no area and is left out.
    QTest::newRow("layout") << quint16(9)
        << QByteArray::fromHex("03000000" "0000000000040003" "0004000000080003" "0500050005000600")
        << QStringLiteral("9 0 0 0,0,0,0 [0,0,1024,768] [1024,0,2048,768]");
    QTest::newRow("unknown type") << quint16(4) << QByteArray(8, '\0') << QString();
    QTest::newRow("short geometry") << quint16(5) << QByteArray(16, '\0') << QString();
    QTest::newRow("short z-order") << quint16(7) << QByteArray(4, '\0') << QString();
    QTest::newRow("33 monitors") << quint16(9) << QByteArray::fromHex("21000000") + QByteArray::fromHex("0000000001000100").repeated(33)
                                 << QString();
    QTest::newRow("records missing") << quint16(9) << QByteArray::fromHex("020000000000000000040003") << QString();
    QTest::newRow("no monitor") << quint16(9) << QByteArray::fromHex("00000000") << QString();
}

void TestDisplayProtocol::railCommands()
{
    QFETCH(quint16, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, decoded);
    RailCommand command;
    QString error;
    const bool ok = decodeRailCommand(type, payload, &command, &error);
    QCOMPARE(ok, !decoded.isEmpty());
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QString text = QStringLiteral("%1 %2 %3 %4,%5,%6,%7")
                       .arg(command.kind).arg(command.windowId, 0, 16).arg(command.otherId)
                       .arg(command.left).arg(command.top).arg(command.right).arg(command.bottom);
    for (const RailCommand::Monitor& m : command.monitors)
        text += QStringLiteral(" [%1,%2,%3,%4]").arg(m.left).arg(m.top).arg(m.right).arg(m.bottom);
    QCOMPARE(text, decoded);
}

void TestDisplayProtocol::optionsReport()
{
    UpdateOptions options;
    const QJsonObject report = QJsonDocument::fromJson(options.toJson()).object();
    QCOMPARE(report.size(), 6);
    QCOMPARE(report.value(QStringLiteral("BandwidthThrottleAdjust")), QJsonValue(true));
    QCOMPARE(report.value(QStringLiteral("Compression")), QJsonValue(0));
    QCOMPARE(report.value(QStringLiteral("FPSLimit")), QJsonValue(30));
    QCOMPARE(report.value(QStringLiteral("FrameAcknowledgeWindow")), QJsonValue(0));
    QCOMPARE(report.value(QStringLiteral("CompressionMax")), QJsonValue(3));
    QCOMPARE(report.value(QStringLiteral("FPSLimitMax")), QJsonValue(60));
}

void TestDisplayProtocol::optionsApplyValidValues()
{
    UpdateOptions options;
    QString error;
    QVERIFY(options.apply(
        R"({"BandwidthThrottleAdjust":false,"Compression":1,"FPSLimit":30,"FrameAcknowledgeWindow":60})",
        &error));
    QCOMPARE(options.bandwidthThrottleAdjust, false);
    QCOMPARE(options.compression, 1);
    QCOMPARE(options.fpsLimit, 30);
    QCOMPARE(options.frameAckWindow, 60);

    // Absent keys keep their values.
    QVERIFY(options.apply(R"({"FPSLimit":5})", &error));
    QCOMPARE(options.compression, 1);
    QCOMPARE(options.fpsLimit, 5);

    // Automatic adjustment brings back the server's own choice, and the
    // report tells the values in effect; manual values sent with it are ignored.
    QVERIFY(options.apply(R"({"BandwidthThrottleAdjust":true,"FPSLimit":9,"FrameAcknowledgeWindow":0})", &error));
    QCOMPARE(options.bandwidthThrottleAdjust, true);
    QCOMPARE(options.compression, UpdateOptions().compression);
    QCOMPARE(options.fpsLimit, UpdateOptions().fpsLimit);
    QCOMPARE(options.frameAckWindow, 0);
}

void TestDisplayProtocol::invalidOptionsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("FPSLimit=5");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("bool as number") << QByteArray(R"({"BandwidthThrottleAdjust":1})");
    QTest::newRow("fps zero") << QByteArray(R"({"FPSLimit":0})");
    QTest::newRow("fps too high") << QByteArray(R"({"FPSLimit":61})");
    QTest::newRow("fraction") << QByteArray(R"({"Compression":1.5})");
    QTest::newRow("compression string") << QByteArray(R"({"Compression":"2"})");
    QTest::newRow("negative window") << QByteArray(R"({"FrameAcknowledgeWindow":-1})");
    QTest::newRow("valid then invalid") << QByteArray(R"({"Compression":2,"FPSLimit":-3})");
}

void TestDisplayProtocol::invalidOptionsChangeNothing()
{
    QFETCH(QByteArray, json);
    UpdateOptions options;
    const UpdateOptions before = options;
    QString error;
    QVERIFY(!options.apply(json, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(options == before);
}

namespace {

bool sameRect(const ScreenRect& r, int x, int y, int w, int h)
{
    return r.x == x && r.y == y && r.w == w && r.h == h;
}

} // namespace

void TestDisplayProtocol::tileDiffReportsOnlyChangedTiles()
{
    // 200x100: tiles of 64 with a partial last column (8 wide) and row (36 high).
    const int width = 200, height = 100, stride = width * 4 + 16;
    std::vector<uint8_t> frame(size_t(stride) * height, 0x20);
    TileDiff diff;
    QCOMPARE(int(diff.changedTiles(frame.data(), stride, width, height, {}).size()), 8);

    // Damage without a pixel change reports nothing.
    QVERIFY(diff.changedTiles(frame.data(), stride, width, height, { { 0, 0, width, height } }).empty());

    // One pixel in the bottom-right partial tile, damage reported for the whole screen.
    frame[size_t(99) * stride + 199 * 4] = 0x99;
    std::vector<ScreenRect> changed = diff.changedTiles(frame.data(), stride, width, height, { { 0, 0, width, height } });
    QCOMPARE(int(changed.size()), 1);
    QVERIFY(sameRect(changed[0], 192, 64, 8, 36));

    // A change outside the damage is not looked at; it shows once damaged.
    frame[size_t(10) * stride + 10 * 4] = 0x55;
    QVERIFY(diff.changedTiles(frame.data(), stride, width, height, { { 100, 0, 10, 10 } }).empty());
    changed = diff.changedTiles(frame.data(), stride, width, height, { { 5, 5, 1, 1 } });
    QCOMPARE(int(changed.size()), 1);
    QVERIFY(sameRect(changed[0], 0, 0, 64, 64));

    // Damage partly off screen is clipped, not read out of bounds.
    frame[size_t(70) * stride + 70 * 4] = 0x11;
    changed = diff.changedTiles(frame.data(), stride, width, height, { { -50, -50, 1000, 1000 } });
    QCOMPARE(int(changed.size()), 1);
    QVERIFY(sameRect(changed[0], 64, 64, 64, 36));
}

void TestDisplayProtocol::tileDiffAfterResize()
{
    std::vector<uint8_t> small(64 * 64 * 4, 1);
    std::vector<uint8_t> large(130 * 70 * 4, 1);
    TileDiff diff;
    diff.changedTiles(small.data(), 64 * 4, 64, 64, {});
    // A new size is a full change even where the pixels look the same.
    QCOMPARE(int(diff.changedTiles(large.data(), 130 * 4, 130, 70, {}).size()), 6);
    QVERIFY(diff.changedTiles(large.data(), 130 * 4, 130, 70, { { 0, 0, 130, 70 } }).empty());
}

void TestDisplayProtocol::sessionKeyNeedsAFullLengthExponent()
{
    // A small key whose private exponent (63 bytes) is a byte shorter than
    // its modulus: the RDP library would read one byte past it.
    const QByteArray shortExponent =
        "-----BEGIN PRIVATE KEY-----\n"
        "MIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEAxpdFyPB6vSpSxsPz\n"
        "MMFjSQDK8wHYCvl9XsRnNiGqdIgdlRkWffh4kF4aFQuaSdRAy66orsgWLEfhlqFi\n"
        "ic78xwIDAQABAkAA/B0PewnQyFXywGQDWOIqKYPYIqk0nLofby/n19DllQj7e0J3\n"
        "iWZXBnhwi9PVAz1SrBqFcF6tXXtazhNpogkpAiEA64HF6/+H689/9l9aDScO6bI7\n"
        "nqLsbt3FhxRUycwJ5QsCIQDX3yWFPSqK19wyqarzqWjqd6LvoAesPdelHSKtc1+k\n"
        "tQIgCEPZqlqhboktuHvIMUX5pAH5TavyGEH4OLFh+GMMxdkCIGmWxIt/d6eiHhrJ\n"
        "0syMOL0294OuCxK8zRX+QlAE9uthAiEAl/3CzY65d9cRVshJfMOBuWEWnCSKu1il\n"
        "taPRWPS+MjE=\n"
        "-----END PRIVATE KEY-----\n";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("short.pem")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(shortExponent) == shortExponent.size());
    file.close();
    QString error;
    QVERIFY(!sessionKeyUsable(file.fileName(), &error));
    QVERIFY2(error.contains(QLatin1String("63 bytes, its modulus 64")), qPrintable(error));

    const QString made = dir.filePath(QStringLiteral("key.pem"));
    QVERIFY2(writeSessionKey(made, &error), qPrintable(error));
    QVERIFY2(sessionKeyUsable(made, &error), qPrintable(error));
}

void TestDisplayProtocol::shareMessagesMatchTheClient()
{
    // What the server sends, decoded by the client's own decoder.
    const QList<ShareParticipant> participants {
        { 0, false, QStringLiteral("owner") },
        { 7, true, QStringLiteral("J\u00f6rg \U0001F600") },
        { 9, false, QStringLiteral("nul\0inside") },
    };
    const QByteArray status = encodeShareStatus(true, participants);
    QzshareServerStatus decoded;
    QVERIFY(qzshare_decode_server_status(reinterpret_cast<const BYTE*>(status.constData()),
                                         size_t(status.size()), &decoded));
    QCOMPARE(int(decoded.sharing), 1);
    QCOMPARE(decoded.count, 3u);
    QVERIFY(!decoded.truncated);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(decoded.participants[i].id, participants.at(i).id);
        QCOMPARE((decoded.participants[i].flags & 3) != 0, participants.at(i).control);
    }
    QCOMPARE(QString::fromUtf8(decoded.participants[1].name), participants.at(1).name);
    QCOMPARE(QString::fromUtf8(decoded.participants[2].name), QStringLiteral("nulinside"));
    qzshare_server_status_free(&decoded);

    const QByteArray mouse = encodeShareMouse(300, 200, 0x8800);
    UINT16 x = 0, y = 0;
    UINT32 flags = 0;
    QVERIFY(qzshare_decode_mouse_event(reinterpret_cast<const BYTE*>(mouse.constData()),
                                       size_t(mouse.size()), &x, &y, &flags));
    QCOMPARE(x, UINT16(300));
    QCOMPARE(y, UINT16(200));
    QCOMPARE(flags, UINT32(0x8800));

    // What the client sends, decoded by the server.
    QString password;
    QVERIFY(decodeSharePassword(clientPayload(qzshare_encode_start_sharing("p\xc3\xa4ss 1")), &password));
    QCOMPARE(password, QStringLiteral("p\u00e4ss 1"));
    quint32 id = 0;
    QVERIFY(decodeShareU32(clientPayload(qzshare_encode_kick_user(7)), &id));
    QCOMPARE(id, 7u);
    QVERIFY(decodeShareU32(clientPayload(qzshare_encode_give_control(9)), &id));
    QCOMPARE(id, 9u);
}

void TestDisplayProtocol::shortShareRequestsAreDropped_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("isPassword");
    QTest::newRow("client id of 3 bytes") << QByteArray::fromHex("010000") << false;
    QTest::newRow("empty client id") << QByteArray() << false;
    QTest::newRow("password without terminator") << QByteArray::fromHex("610062006300") << true;
    QTest::newRow("password ending in half a unit") << QByteArray::fromHex("61006200") + '\0' << true;
    QTest::newRow("empty password payload") << QByteArray() << true;
}

void TestDisplayProtocol::shortShareRequestsAreDropped()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, isPassword);
    QString password = QStringLiteral("kept");
    quint32 id = 42;
    QVERIFY(!(isPassword ? decodeSharePassword(payload, &password) : decodeShareU32(payload, &id)));
    QCOMPARE(password, QStringLiteral("kept"));
    QCOMPARE(id, 42u);
}

QTEST_GUILESS_MAIN(TestDisplayProtocol)
#include "tst_displayprotocol.moc"
