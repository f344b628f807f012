/*
 * Checks that a signature vouches for exactly one record and that any change to either side is
 * told. Most tests turn a SignedRecord into text with signedRecordText, sign that text with
 * signRecord, and give checkSignature the same or an altered pair. Signing makes the pharmacy's
 * key when there is none yet, so the tests on the key depend on the order of their calls. The
 * fixture keeps that key in preferences stored in the shared database, and the last test works
 * without preferences, from the ini file. Old pad signatures are only recognised by their format,
 * not verified.
 */
#include "care/Signatures.h"

#include "base/Log.h"
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "data/Signature.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

#include "support/OldPadSignature.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// The two lines meet at (60, 20), the pixel a test later reads back as black, and the size 180 x
// 110 is compared there as well. The white fill is needed because a new QImage holds undefined
// pixels.
QImage strokes()
{
    QImage img(180, 110, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(10, 80, 60, 20);
    p.drawLine(60, 20, 150, 90);
    return img;
}

// The number is the only thing that varies, so load(41) and load(42) are alike in everything else
// and a failed check between them comes from the number alone. 0 stands for a load not numbered
// yet.
SignedRecord load(qint64 id)
{
    SignedRecord r;
    r.idRecarga = id;
    r.idPaciente = 7;
    r.tipo = FirmaTipoValidacion;
    r.fecha = QDateTime(QDate(2024, 3, 4), QTime(9, 30));
    r.lineas = {QStringLiteral("100;L1;1,0,1"), QStringLiteral("300;;0")};
    return r;
}

// The date is text, not a QDateTime, so the tests expect it back letter for letter.
SignatureFields fields()
{
    return {QStringLiteral("Ana Pérez"), QStringLiteral("Firma Validación"), QStringLiteral("revisado"),
            QStringLiteral("04/03/2024 9:30:00"), strokes()};
}

// Rewrites one field inside a stored signature, as someone editing the
// memo column would.
QString edited(const QString& firma, const QString& campo, const QString& valor)
{
    // The first 9 characters are a plain prefix and the rest is base64 of a JSON object. Only the
    // named field is replaced and the prefix is put back; the digest in "mac" stays as it was, so
    // it no longer fits the content.
    const QByteArray json = QByteArray::fromBase64(firma.mid(9).toLatin1());
    QJsonObject o = QJsonDocument::fromJson(json).object();
    o.insert(campo, valor);
    return firma.left(9) + QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64());
}

// The key lives in the pharmacy's preferences, in the database every
// workstation shares.
class SignaturesTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    }
    void TearDown() override
    {
        // Freed before the base class takes down the database whose connection they were created
        // on. The last test of this file also asserts that no preferences are left.
        FreePreferences();
        DataModuleTest::TearDown();
    }
};

TEST_F(SignaturesTest, ASignatureVerifiesAgainstItsRecordOnly)
{
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(registro, fields());
    ASSERT_TRUE(isQorvSignature(firma));

    const SignatureCheck ok = checkSignature(registro, firma);
    EXPECT_TRUE(ok.present);
    EXPECT_FALSE(ok.legacy);
    EXPECT_FALSE(ok.manipulada);
    EXPECT_EQ(ok.firmante, QStringLiteral("Ana Pérez"));
    EXPECT_EQ(ok.titulo, QStringLiteral("Firma Validación"));
    EXPECT_EQ(ok.comentario, QStringLiteral("revisado"));
    EXPECT_EQ(ok.fecha, QStringLiteral("04/03/2024 9:30:00"));
    ASSERT_FALSE(ok.imagen.isNull());
    EXPECT_EQ(ok.imagen.size(), QSize(180, 110));
    EXPECT_EQ(ok.imagen.pixelColor(60, 20), QColor(Qt::black));

    // A single digit differs, "1,0,1" against "1,1,1", which shows that the text of the lines is
    // covered by the signature and not just their number.
    SignedRecord otraLinea = load(41);
    otraLinea.lineas[0] = QStringLiteral("100;L1;1,1,1");
    SignedRecord otroPaciente = load(41);
    otroPaciente.idPaciente = 8;
    const struct {
        const char* what;
        QString registro;
    } cambiados[] = {
        {"a changed line", signedRecordText(otraLinea)},
        {"copied to another load", signedRecordText(load(42))},
        {"another patient", signedRecordText(otroPaciente)},
        {"an empty record", QString()},
    };
    for (const auto& c : cambiados) {
        // The signature itself is intact here and only the record differs, so the signer can still
        // be read from it.
        const SignatureCheck k = checkSignature(c.registro, firma);
        EXPECT_TRUE(k.present) << c.what;
        EXPECT_FALSE(k.legacy) << c.what;
        EXPECT_TRUE(k.manipulada) << c.what;
        // Who signed is still shown; the strokes are not drawn.
        EXPECT_EQ(k.firmante, QStringLiteral("Ana Pérez")) << c.what;
        EXPECT_TRUE(k.imagen.isNull()) << c.what;
    }
}

TEST_F(SignaturesTest, AChangedSignatureFieldIsManipulation)
{
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(registro, fields());
    QImage otra = strokes();
    // One pixel that is white in strokes() turns black: the smallest change an image can have.
    otra.setPixelColor(5, 5, Qt::black);
    const QString otraImagen = signRecord(
        registro, {fields().firmante, fields().titulo, fields().comentario, fields().fecha, otra});
    // Takes the image out of a second, valid signature and puts it into the first. The image still
    // decodes, so only the digest can show that it is not the one signed.
    const QString imagenCambiada = edited(firma, QStringLiteral("imagen"),
                                          QJsonDocument::fromJson(QByteArray::fromBase64(otraImagen.mid(9).toLatin1()))
                                              .object()
                                              .value(QStringLiteral("imagen"))
                                              .toString());
    // Each entry breaks one thing. The replaced digest is 32 bytes in base64, so it is well formed
    // and simply wrong, while the removed one is empty. The last two keep the prefix, so they
    // still count as a damaged signature of this program and not as an old one.
    const struct {
        const char* what;
        QString firma;
    } cases[] = {
        {"signer", edited(firma, QStringLiteral("firmante"), QStringLiteral("Luis Gil"))},
        {"title", edited(firma, QStringLiteral("titulo"), QStringLiteral("Firma Entrega"))},
        {"comment", edited(firma, QStringLiteral("comentario"), QString())},
        {"date", edited(firma, QStringLiteral("fecha"), QStringLiteral("05/03/2024 9:30:00"))},
        {"strokes", imagenCambiada},
        {"digest", edited(firma, QStringLiteral("mac"), QString::fromLatin1(QByteArray(32, 'x').toBase64()))},
        {"digest removed", edited(firma, QStringLiteral("mac"), QString())},
        {"not base64", firma.left(9) + QStringLiteral("@@@")},
        {"cut short", firma.left(firma.size() / 2)},
    };
    for (const auto& c : cases) {
        const SignatureCheck k = checkSignature(registro, c.firma);
        EXPECT_TRUE(k.present) << c.what;
        EXPECT_FALSE(k.legacy) << c.what;
        EXPECT_TRUE(k.manipulada) << c.what;
        EXPECT_TRUE(k.imagen.isNull()) << c.what;
    }
}

TEST_F(SignaturesTest, OldPadSignaturesAreRecognisedByTheirFormatOnly)
{
    // The old pad's data text: base64 of binary data, in lines or not.
    const QString pad = test::oldPadSignatureText();
    // The second form is the same data without its line breaks; both have to be recognised.
    for (const QString& legacy : {pad, QString(pad).remove(QStringLiteral("\r\n"))}) {
        // An old signature is neither verified nor called manipulated, and it gives no signer and
        // no image.
        const SignatureCheck k = checkSignature(signedRecordText(load(41)), legacy);
        EXPECT_TRUE(k.present);
        EXPECT_TRUE(k.legacy) << legacy.toStdString();
        EXPECT_FALSE(k.manipulada);
        EXPECT_TRUE(k.firmante.isEmpty());
        EXPECT_TRUE(k.imagen.isNull());
    }
    // Plain text where a signature belongs is no signature of any pad, nor
    // is base64 that does not hold the pad's binary data, nor the pad's data
    // broken by anything but line breaks or not written as an encoder writes it.
    const QString base64Text = QString::fromLatin1(
        QByteArray("FIRMADO POR FARMACEUTICA PRUEBA el 12/03/2024 en la farmacia, registro de validacion 41")
            .toBase64());
    // The last entries spoil the pad's own text in one place each: spaces for line breaks, a
    // foreign character, an altered final group, padding in the middle. In "AB==" only 8 of the 12
    // bits carry data and B sets one of the 4 left over, which an encoder leaves at zero.
    for (const QString& text :
         {QStringLiteral("f"), QStringLiteral("<sign>...</sign>"), QStringLiteral("Firmado: Ana Perez"),
          QStringLiteral("FIRMADO"), QStringLiteral("SGVsbG8="), QStringLiteral("not base64 but long enough!!"),
          QStringLiteral("FIRMADO POR FARMACEUTICA PRUEBA"), QStringLiteral("SGlnbmF0dXJlIG9mIHRoZSBvbGQgcGFk"),
          QString(24, u'A'), base64Text, test::oldPadSignatureText(40),
          QString(pad).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), QString(pad).insert(100, u'*'),
          pad.left(pad.size() - 6) + QStringLiteral("AB==\r\n"), QString(pad).insert(8, QStringLiteral("=="))}) {
        const SignatureCheck k = checkSignature(signedRecordText(load(41)), text);
        EXPECT_TRUE(k.present) << text.toStdString();
        EXPECT_FALSE(k.legacy) << text.toStdString();
        EXPECT_TRUE(k.manipulada) << text.toStdString();
        EXPECT_TRUE(signatureDrawing(k, QSize(100, 50)).isNull());
    }
    // An empty field means not signed, which is different from a signature that fails: none of the
    // three flags is set.
    const SignatureCheck none = checkSignature(signedRecordText(load(41)), QString());
    EXPECT_FALSE(none.present);
    EXPECT_FALSE(none.legacy);
    EXPECT_FALSE(none.manipulada);
}

TEST_F(SignaturesTest, ASignatureTakenBeforeTheLoadHadItsNumberIsMovedOntoTheNumberedRecord)
{
    SignedRecord antes = load(0);
    antes.tipo = FirmaTipoPreparacion;
    // Copied after the type is set, so the two records differ in nothing but the number, 0 against
    // 42.
    SignedRecord despues = antes;
    despues.idRecarga = 42;
    const QString firma = signRecord(signedRecordText(antes), fields());
    const QString movida = rebindSignature(signedRecordText(antes), signedRecordText(despues), firma);
    ASSERT_TRUE(isQorvSignature(movida));
    const SignatureCheck k = checkSignature(signedRecordText(despues), movida);
    EXPECT_FALSE(k.manipulada);
    EXPECT_EQ(k.firmante, QStringLiteral("Ana Pérez"));
    // Moving keeps the signer and the moment of signing; only the record it is bound to changes.
    EXPECT_EQ(k.fecha, fields().fecha);
    // The move is complete: the new signature no longer fits the record without a number.
    EXPECT_TRUE(checkSignature(signedRecordText(antes), movida).manipulada);
    SignedRecord otra = despues;
    otra.idRecarga = 43;
    EXPECT_TRUE(checkSignature(signedRecordText(otra), movida).manipulada) << "bound to its own load";

    // Only a signature that verifies is moved.
    EXPECT_TRUE(rebindSignature(signedRecordText(despues), signedRecordText(otra), firma).isEmpty());
    // The record is the right one here, but the signature was edited. Moving it would give a
    // forged signer a valid digest, so the result has to be empty.
    EXPECT_TRUE(rebindSignature(signedRecordText(antes), signedRecordText(despues),
                                edited(firma, QStringLiteral("firmante"), QStringLiteral("Otro")))
                    .isEmpty());
    EXPECT_TRUE(rebindSignature(signedRecordText(antes), signedRecordText(despues), QStringLiteral("texto")).isEmpty());
}

TEST_F(SignaturesTest, TheKeyIsGeneratedOnceKeptEncipheredAndSharedThroughTheDatabase)
{
    // With `false` the key is only looked up. Before the first signature there is none, and asking
    // must not make one.
    EXPECT_TRUE(signatureKey(false).isEmpty());
    EXPECT_TRUE(signRecord(QStringLiteral("r"), {QStringLiteral("a"), {}, {}, {}, QImage()}).isEmpty())
        << "no strokes, no signature";
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(registro, fields());
    const QByteArray key = signatureKey(false);
    // Signing has made the key. Asking again with `true` has to return this one, since a second
    // key would leave every earlier signature unverifiable.
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(signatureKey(true), key);

    // Another workstation reads the same key from the database.
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    EXPECT_EQ(signatureKey(false), key);
    EXPECT_FALSE(checkSignature(registro, firma).manipulada);
    // Stored enciphered: the key's text is nowhere in Param.
    for (const QString& line : Preferences->paramLines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive)) << line.toStdString();

    // A workstation whose preferences were read before the key was made
    // takes the stored key instead of making a second one.
    Preferences->FirmaClave.clear();
    // With the copy in memory emptied, the check still succeeds because the key is found in the
    // database. The copy is then filled again as hex, two digits for each of the 32 bytes.
    EXPECT_FALSE(checkSignature(registro, firma).manipulada) << "the stored key still verifies";
    EXPECT_EQ(signatureKey(true), key);
    EXPECT_EQ(Preferences->FirmaClave, QString::fromLatin1(key.toHex()));

    // Another pharmacy (another key) cannot vouch for this signature.
    Preferences->FirmaClave = QString(64, QLatin1Char('a'));
    EXPECT_TRUE(checkSignature(registro, firma).manipulada) << "another key: nothing verifies";
    ASSERT_FALSE(signatureKey(true).isEmpty());
    EXPECT_NE(signatureKey(false), key);
    EXPECT_TRUE(checkSignature(registro, firma).manipulada);
}

// The pharmacy's key stands in Param but cannot be read (cut, garbled, not
// enciphered at all), as a workstation reads it at its start: a signature
// is neither verified nor called manipulated, it is drawn as not checked,
// no signature is made, the stored key is never replaced, and the log says
// so once.
TEST_F(SignaturesTest, AStoredKeyThatCannotBeReadIsToldAndNeverBlamedOnTheRecords)
{
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(registro, fields());
    ASSERT_TRUE(isQorvSignature(firma));
    // The whole stored text is kept. Each round below breaks a fresh copy of it, and at the end it
    // is written back unchanged.
    const QString param = readValue(dm->mainDb(), QStringLiteral("SELECT Param FROM CONF")).toString();
    // Captures everything up to the end of the line, so the other settings in Param stay untouched
    // when the key is replaced.
    const QRegularExpression keyLine(QStringLiteral("FirmaClave=([^\\r\\n]*)"));
    const QString cipher = keyLine.match(param).captured(1);
    ASSERT_FALSE(cipher.isEmpty());
    const struct {
        const char* what;
        QString stored;
    } cases[] = {
        {"cut", cipher.left(cipher.size() / 2)},
        {"garbled", CifrarTexto(QStringLiteral("no es una clave"))},
        {"not enciphered", QStringLiteral("####")},
    };
    LogSetEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString broken = param;
        broken.replace(keyLine, QStringLiteral("FirmaClave=") + c.stored);
        runQuery(dm->mainDb(), QStringLiteral("UPDATE CONF SET Param = :p"), {{QStringLiteral("p"), broken}});
        FreePreferences();
        // The key is read when the preferences are created, so the old log has to go before that.
        // The count at the end of the round then covers this round only.
        QFile::remove(LogFilePath());
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));

        // Even the wrong record, load 42, must not be called manipulated: without a key nothing
        // can be said about either of them.
        for (const QString& record : {registro, signedRecordText(load(42))}) {
            const SignatureCheck k = checkSignature(record, firma);
            EXPECT_TRUE(k.present);
            EXPECT_FALSE(k.manipulada);
            EXPECT_TRUE(k.claveIlegible);
            EXPECT_TRUE(k.imagen.isNull()) << "strokes not checked are not drawn as the signer's";
            EXPECT_EQ(k.firmante, QStringLiteral("Ana Pérez"));
            // For a manipulated signature the drawing is null; here it has the full size asked
            // for.
            EXPECT_EQ(signatureDrawing(k, QSize(120, 60)).size(), QSize(120, 60)) << "the note in their place";
        }
        EXPECT_TRUE(signatureKeyUnreadable());
        EXPECT_TRUE(signRecord(registro, fields()).isEmpty());
        // Although `true` may make a key when there is none, an unreadable one counts as present.
        // A new key would overwrite it and end any chance of mending it.
        EXPECT_TRUE(signatureKey(true).isEmpty());
        EXPECT_TRUE(rebindSignature(registro, signedRecordText(load(42)), firma).isEmpty());
        EXPECT_EQ(
            keyLine.match(readValue(dm->mainDb(), QStringLiteral("SELECT Param FROM CONF")).toString()).captured(1),
            c.stored)
            << "the stored key is left as it is";
        // A signature that is not ours, or not a signature, is still told as such.
        EXPECT_TRUE(checkSignature(registro, QStringLiteral("Firmado: Ana")).manipulada);
        // The prefix and 11 characters of base64 are left, too little to hold the fields, so this
        // is told without needing the key.
        EXPECT_TRUE(checkSignature(registro, firma.left(20)).manipulada);

        QFile log(LogFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // Exactly one entry, although checking, signing and moving have all asked for the key in
        // this round.
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("signature key cannot be read")), 1);
    }
    LogSetEnabled(false);

    // Mended (the key stored again as it was), everything verifies again.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE CONF SET Param = :p"), {{QStringLiteral("p"), param}});
    // The preferences hold what was read at their creation, so they are made anew to take in the
    // mended text.
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    EXPECT_FALSE(signatureKeyUnreadable());
    const SignatureCheck k = checkSignature(registro, firma);
    EXPECT_FALSE(k.manipulada);
    EXPECT_FALSE(k.claveIlegible);
    EXPECT_FALSE(k.imagen.isNull());
}

TEST(SignaturesWithoutPreferencesTest, KeepTheKeyInTheProgramsIniFile)
{
    test::TempProgramFolder folder;
    // Without preferences signing has to fall back on the ini file. This holds only if earlier
    // tests have freed theirs.
    ASSERT_EQ(Preferences, nullptr);
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(registro, fields());
    EXPECT_FALSE(checkSignature(registro, firma).manipulada);
    const QByteArray ini = folder.read(QStringLiteral("Qorv.ini"));
    EXPECT_TRUE(ini.contains("FIRMAKEY"));
    // The entry is there, but the key's hex text is not: it is not kept in plain form in the ini
    // file either.
    EXPECT_FALSE(ini.contains(signatureKey(false).toHex()));
}

} // namespace
} // namespace qorv
