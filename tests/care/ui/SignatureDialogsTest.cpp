// The signature dialog, the capture window and the routines around them,
// offscreen: strokes drawn with synthetic mouse events are sealed, stored
// and verified; the dialog's rules; the kinds the preferences gate. With
// QORV_SCREENSHOTS set to a folder the dialog is saved there as a picture.
#include "app/ui/MessageDialogs.h"
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "care/Signatures.h"
#include "care/ui/CareUiTestSupport.h"
#include "care/ui/SignatureDialogs.h"
#include "care/ui/SignaturePad.h"
#include "data/Signature.h"
#include "settings/Preferences.h"
#include "support/OldPadSignature.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

namespace qorv::test {
namespace {

// The error box: keeps its text and closes it.
ModalScript::Action answerError(QStringList* texts)
{
    return [texts](QWidget* w) {
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts->append(l->text());
        w->close();
    };
}

SignedRecord load(qint64 id)
{
    SignedRecord r;
    r.idRecarga = id;
    r.idPaciente = 7;
    r.tipo = FirmaTipoValidacion;
    r.fecha = QDateTime(QDate(2024, 3, 4), QTime(9, 30));
    r.lineas = {QStringLiteral("100;L1;1,0,1")};
    return r;
}

QString estado(TDlgFirmas* d)
{
    return d->IntegriSign1->property("estado").toString();
}

class SignatureDialogsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
    QStringList errors;
};

TEST_F(SignatureDialogsTest, ASignatureDrawnWithTheMouseIsSealedStoredAndVerified)
{
    const QString registro = signedRecordText(load(41));
    QString comentario;
    ModalScript script({
        [&](QWidget* w) {
            auto* d = qobject_cast<TDlgFirmas*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Firma Validación"));
            EXPECT_EQ(d->EdtTitulo->text(), QStringLiteral("Firma Validación"));
            EXPECT_EQ(d->EdtNombre->text(), QStringLiteral("Ana Pérez"));
            EXPECT_EQ(estado(d), QStringLiteral("pendiente"));
            EXPECT_EQ(d->IntegriSign1->text(), QStringLiteral("Pendiente de Firma"));
            QTest::keyClicks(d->EdtComent, QStringLiteral("revisado"));
            QTest::mouseClick(d->Label5, Qt::LeftButton); // FIRMA: the capture window runs now
            EXPECT_EQ(estado(d), QStringLiteral("firmada"));
            EXPECT_FALSE(d->IntegriSign1->pixmap().isNull());
            EXPECT_FALSE(d->EdtFecha->text().isEmpty());
            if (!qEnvironmentVariableIsEmpty("QORV_SCREENSHOTS"))
                d->grab().save(
                    QDir(qEnvironmentVariable("QORV_SCREENSHOTS")).filePath(QStringLiteral("signature-dialog.png")));
            QTest::mouseClick(d->Aceptar, Qt::LeftButton);
        },
        signV(),
    });
    const QString firma = Firmar({}, QStringLiteral("Firma Validación"), QStringLiteral("Ana Pérez"), registro, false,
                                 false);
    EXPECT_TRUE(script.done());
    ASSERT_TRUE(isQorvSignature(firma));

    // Stored, read back and checked as a report would.
    const qint64 id = insert(QStringLiteral("RecargaFirmas"),
                             {{QStringLiteral("IDRecarga"), 41}, {QStringLiteral("FirmaValidacion"), firma}});
    Q_UNUSED(id);
    const QString stored =
        dm->fgleerdato(QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas WHERE IDRecarga = 41")).toString();
    const SignatureCheck c = checkSignature(registro, stored);
    EXPECT_FALSE(c.manipulada);
    EXPECT_FALSE(c.legacy);
    EXPECT_EQ(c.firmante, QStringLiteral("Ana Pérez"));
    EXPECT_EQ(c.titulo, QStringLiteral("Firma Validación"));
    EXPECT_EQ(c.comentario, QStringLiteral("revisado"));
    ASSERT_EQ(c.imagen.size(), QSize(SignaturePad::kWidth, SignaturePad::kHeight));
    // The V's strokes, and nothing where no stroke went.
    EXPECT_LT(c.imagen.pixelColor(110, 110).lightness(), 100);
    EXPECT_LT(c.imagen.pixelColor(250, 110).lightness(), 100);
    EXPECT_EQ(c.imagen.pixelColor(180, 40), QColor(Qt::white));
    // Copied to another load it does not verify.
    EXPECT_TRUE(checkSignature(signedRecordText(load(42)), stored).manipulada);

    // VerFirma draws it and names the signer.
    QLabel imagen;
    imagen.resize(180, 110);
    EXPECT_EQ(VerFirma(registro, stored, &imagen), QStringLiteral("Ana Pérez"));
    EXPECT_FALSE(imagen.pixmap().isNull());
}

TEST_F(SignatureDialogsTest, TheDialogsRules)
{
    const QString registro = signedRecordText(load(41));
    // An empty name: the message, and no capture window.
    {
        ModalScript script({
            [&](QWidget* w) {
                auto* d = qobject_cast<TDlgFirmas*>(w);
                ASSERT_NE(d, nullptr);
                QTest::mouseClick(d->Label5, Qt::LeftButton);
                QTest::mouseClick(d->Label8, Qt::LeftButton);
            },
            answerError(&errors),
        });
        EXPECT_TRUE(Firmar({}, QStringLiteral("T"), QString(), registro, false, false).isEmpty());
        EXPECT_EQ(errors, QStringList{"Introducir Nombre y apellidos de la persona que firma el documento"});
        EXPECT_EQ(script.seen, (QStringList{"qorv::TDlgFirmas", "qorv::TDlgError"}));
    }
    // Capture at once with no name: the message comes before the dialog.
    errors.clear();
    {
        ModalScript script({answerError(&errors), [](QWidget* w) { w->close(); }});
        EXPECT_TRUE(Firmar({}, QStringLiteral("T"), QString(), registro, true, false).isEmpty());
        EXPECT_EQ(script.seen, (QStringList{"qorv::TDlgError", "qorv::TDlgFirmas"}));
        EXPECT_EQ(errors.size(), 1);
    }
    // Editing the name after a capture clears it; ACEPTAR without a
    // signature is refused and the dialog stays.
    errors.clear();
    {
        bool seguiaAbierto = false;
        ModalScript script({
            signV(),
            [&](QWidget* w) {
                auto* d = qobject_cast<TDlgFirmas*>(w);
                ASSERT_NE(d, nullptr);
                ASSERT_FALSE(d->vvFirma.isEmpty());
                QTest::keyClicks(d->EdtNombre, QStringLiteral("z"));
                EXPECT_TRUE(d->vvFirma.isEmpty());
                EXPECT_EQ(estado(d), QStringLiteral("pendiente"));
                QTest::mouseClick(d->Aceptar, Qt::LeftButton); // refused: the message
                seguiaAbierto = d->isVisible();
                QTest::mouseClick(d->Label8, Qt::LeftButton);
            },
            answerError(&errors),
        });
        EXPECT_TRUE(Firmar({}, QStringLiteral("T"), QStringLiteral("Ana"), registro, true, false).isEmpty());
        EXPECT_TRUE(seguiaAbierto);
        EXPECT_EQ(errors, QStringList{"Introduce una firma"});
    }
    // Editing the comment of a stored signature: ACEPTAR keeps the one the
    // dialog was opened with.
    const QString guardada = signRecord(registro,
                                        {QStringLiteral("Ana"), QStringLiteral("T"), QString(),
                                         QStringLiteral("04/03/2024 09:30:00"), QImage(8, 8, QImage::Format_RGB32)});
    {
        ModalScript script({[](QWidget* w) {
            auto* d = qobject_cast<TDlgFirmas*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(estado(d), QStringLiteral("firmada"));
            QTest::keyClicks(d->EdtComent, QStringLiteral("otro"));
            EXPECT_EQ(estado(d), QStringLiteral("pendiente"));
            QTest::mouseClick(d->Aceptar, Qt::LeftButton);
        }});
        EXPECT_EQ(Firmar(guardada, QStringLiteral("T"), QStringLiteral("Ana"), registro, false, false), guardada);
    }
    // Read only: no FIRMA button, the signer's details shown.
    {
        ModalScript script({[](QWidget* w) {
            auto* d = qobject_cast<TDlgFirmas*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->Label5->isHidden());
            EXPECT_FALSE(d->Aceptar->isHidden());
            EXPECT_EQ(d->EdtNombre->text(), QStringLiteral("Ana"));
            EXPECT_EQ(d->EdtFecha->text(), QStringLiteral("04/03/2024 09:30:00"));
            QTest::mouseClick(d->Label8, Qt::LeftButton);
        }});
        EXPECT_EQ(Firmar(guardada, QStringLiteral("T"), QString(), registro, false, true), guardada);
    }
    // A stored signature of another record is shown as manipulated, not drawn.
    {
        ModalScript script({[](QWidget* w) {
            auto* d = qobject_cast<TDlgFirmas*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(estado(d), QStringLiteral("manipulada"));
            EXPECT_TRUE(d->IntegriSign1->text().contains(QStringLiteral("MANIPULADA")));
            EXPECT_TRUE(d->IntegriSign1->pixmap().isNull());
            QTest::mouseClick(d->Label8, Qt::LeftButton);
        }});
        Firmar(guardada, QStringLiteral("T"), QString(), signedRecordText(load(42)), false, true);
    }
}

TEST_F(SignatureDialogsTest, PedirFirmaAsksOnlyForTheKindsThePreferencesWant)
{
    const QString registro = signedRecordText(load(41));
    // Every flag off: nothing opens, nothing comes back, whatever was stored.
    for (int tipo = FirmaTipoRegistro; tipo <= FirmaTipoFactura; ++tipo) {
        ModalScript script({[](QWidget* w) { w->close(); }});
        EXPECT_TRUE(PedirFirma(QStringLiteral("antes"), registro, QStringLiteral("Ana"), tipo).isEmpty()) << tipo;
        flushEvents();
        EXPECT_TRUE(script.seen.isEmpty()) << tipo;
    }

    // Each flag on: the kind's title; delivery waits for the recipient's
    // name, the others capture at once.
    struct Case {
        int tipo;
        int TPreferences::*flag;
        const char* titulo;
        const char* primero;
    };
    const Case cases[] = {
        {FirmaTipoRegistro, &TPreferences::Firma_Registro, "Firma Registro", "qorv::TDlgCapturaFirma"},
        {FirmaTipoPreparacion, &TPreferences::Firma_Preparacion, "Firma Preparación", "qorv::TDlgCapturaFirma"},
        {FirmaTipoValidacion, &TPreferences::Firma_Validacion, "Firma ValidaciÓn", "qorv::TDlgCapturaFirma"},
        {FirmaTipoEntrega, &TPreferences::Firma_Entrega, "Firma Entrega", "qorv::TDlgFirmas"},
        {FirmaTipoFactura, &TPreferences::Firma_Factura, "Firma Entrega", "qorv::TDlgCapturaFirma"},
    };
    for (const Case& c : cases) {
        Preferences->*c.flag = 1;
        QString titulo;
        ModalScript script({[](QWidget* w) { w->close(); },
                            [&](QWidget* w) {
                                titulo = w->windowTitle();
                                w->close();
                            }});
        EXPECT_TRUE(PedirFirma({}, registro, QStringLiteral("Ana"), c.tipo).isEmpty()) << c.tipo;
        ASSERT_FALSE(script.seen.isEmpty()) << c.tipo;
        EXPECT_EQ(script.seen.first(), QLatin1String(c.primero)) << c.tipo;
        if (script.seen.first() == QLatin1String("qorv::TDlgCapturaFirma")) {
            EXPECT_EQ(titulo, QString::fromUtf8(c.titulo)) << c.tipo;
        }
        Preferences->*c.flag = 0;
    }

    // A number outside the five kinds is always asked for, untitled.
    {
        QString titulo;
        ModalScript script({[](QWidget* w) { w->close(); },
                            [&](QWidget* w) {
                                titulo = w->windowTitle();
                                w->close();
                            }});
        EXPECT_TRUE(PedirFirma({}, registro, QStringLiteral("Ana"), 9).isEmpty());
        EXPECT_EQ(script.seen, (QStringList{"qorv::TDlgCapturaFirma", "qorv::TDlgFirmas"}));
        EXPECT_EQ(titulo, QStringLiteral("Firma"));
    }

    // Through the program's service: the signature comes back sealed to the record.
    Preferences->Firma_Preparacion = 1;
    SignatureCapture servicio;
    ModalScript script(
        {signV(), [](QWidget* w) { QTest::mouseClick(qobject_cast<TDlgFirmas*>(w)->Aceptar, Qt::LeftButton); }});
    const QString firma = static_cast<SignatureRequest&>(servicio).PedirFirma({}, registro, QStringLiteral("Ana"),
                                                                              FirmaTipoPreparacion);
    const SignatureCheck c = checkSignature(registro, firma);
    EXPECT_TRUE(c.present);
    EXPECT_FALSE(c.manipulada);
    EXPECT_EQ(c.titulo, QStringLiteral("Firma Preparación"));
}

// The pharmacy's key stands stored but garbled, as a workstation reads it
// at its start. The signature dialog shows a stored signature as not
// checked, not as manipulated; FIRMA, strokes drawn, says the key cannot
// be read and makes nothing; ACEPTAR keeps the stored signature.
TEST_F(SignatureDialogsTest, AKeyThatCannotBeReadIsSaidAndNoSignatureIsMade)
{
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(
        registro,
        {QStringLiteral("Ana"), QStringLiteral("T"), QString(), QString(), QImage(8, 8, QImage::Format_RGB32)});
    ASSERT_TRUE(isQorvSignature(firma));
    const QString param = dm->fgleerdato(QStringLiteral("SELECT Param FROM CONF")).toString();
    const QRegularExpression keyLine(QStringLiteral("FirmaClave=[^\\r\\n]*"));
    ASSERT_TRUE(keyLine.match(param).hasMatch());
    runQuery(dm->mainDb(), QStringLiteral("UPDATE CONF SET Param = :p"),
             {{QStringLiteral("p"),
               QString(param).replace(
                   keyLine, QStringLiteral("FirmaClave=") + CifrarTexto(QStringLiteral("no es una clave")))}});
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));

    // Each answer waits for its own window: between the capture window's
    // close and the refusal the signature dialog is the active window again
    // while the record is sealed, and must not be taken for the refusal.
    QStringList shown;
    bool captured = false;
    bool refused = false;
    whenModalOf<TDlgFirmas>([&](TDlgFirmas* d) {
        shown << estado(d) << d->IntegriSign1->text();
        whenModalOf<TDlgCapturaFirma>([&](TDlgCapturaFirma* c) {
            captured = true;
            signV()(c);
        });
        whenModalOf<TDlgError>([&](TDlgError* e) {
            refused = true;
            answerError (&errors)(e);
        });
        QTest::mouseClick(d->Label5, Qt::LeftButton); // FIRMA
        shown << estado(d);
        QTest::mouseClick(d->Aceptar, Qt::LeftButton);
    });
    EXPECT_EQ(Firmar(firma, QStringLiteral("Firma Registro"), QStringLiteral("Ana"), registro, false, false), firma);
    EXPECT_TRUE(captured);
    EXPECT_TRUE(refused);
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("clave_ilegible"),
                           QStringLiteral("NO SE PUEDE LEER LA CLAVE DE LAS FIRMAS: FIRMA SIN COMPROBAR"),
                           QStringLiteral("clave_ilegible")}));
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("NO SE PUEDE LEER LA CLAVE DE LAS FIRMAS GUARDADA: LA FIRMA NO SE HA HECHO")});
}

TEST_F(SignatureDialogsTest, VerFirmaWarnsOfManipulationAndDrawsOldSignaturesAsSuch)
{
    const QString registro = signedRecordText(load(41));
    const QString firma = signRecord(
        registro,
        {QStringLiteral("Ana"), QStringLiteral("T"), QString(), QString(), QImage(8, 8, QImage::Format_RGB32)});
    QLabel imagen;
    imagen.resize(180, 110);

    EXPECT_TRUE(VerFirma(registro, QString(), &imagen).isEmpty());
    EXPECT_TRUE(imagen.pixmap().isNull());

    {
        ModalScript script({answerError(&errors)});
        EXPECT_EQ(VerFirma(signedRecordText(load(42)), firma, &imagen), QStringLiteral("Ana"));
        EXPECT_EQ(errors, QStringList{"La información del registro ha sido MANIPULADA despues de la firma."});
        EXPECT_TRUE(imagen.pixmap().isNull()) << "nothing drawn";
    }
    {
        ModalScript script({[](QWidget* w) { w->close(); }});
        EXPECT_TRUE(VerFirma(registro, test::oldPadSignatureText(), &imagen).isEmpty());
        flushEvents();
        EXPECT_TRUE(script.seen.isEmpty()) << "an old signature is no manipulation";
        ASSERT_FALSE(imagen.pixmap().isNull());
        EXPECT_EQ(imagen.pixmap().size(), QSize(180, 110));
    }
}

} // namespace
} // namespace qorv::test
