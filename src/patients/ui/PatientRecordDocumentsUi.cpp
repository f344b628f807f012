// The record's DOCUMENTACION page and its photo: the patient's documents
// (listed, inserted, opened, deleted), the letters made from a template or
// for the special-treatment group's consent, the printed record, and the
// photo from the webcam or a picture file.
#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/OpenDocument.h"
#include "patients/ui/PatientRecordScreen.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "labels/Page.h"
#include "patients/PatientDocuments.h"
#include "patients/PatientFolder.h"
#include "patients/PatientRecordPrint.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace qorv {

// Builds the documents page. ListBox1 holds bare file names, and a double click joins the name to
// the folder of the current record, so the list has to be refilled whenever another record is
// shown.
void TFormPacienteFicha::construirDocumentos(QFormLayout* docs)
{
    ListBox1 = namedWidget<QListWidget>(this, "ListBox1");
    ListBox1->setMinimumHeight(180);
    docs->addRow(rowCaption(this, ListBox1, QStringLiteral("DOCUMENTOS")), ListBox1);
    LabelInsertarDocumento = namedWidget<QPushButton>(this, "LabelInsertarDocumento", QStringLiteral("INSERTAR"));
    LabelBorrarDocumento = namedWidget<QPushButton>(this, "LabelBorrarDocumento", QStringLiteral("BORRAR"));
    fila(docs, {LabelInsertarDocumento, LabelBorrarDocumento});
    CBPlantillas = namedWidget<QComboBox>(this, "CBPlantillas");
    markDataField(CBPlantillas);
    CBPlantillas->view()->setMinimumWidth(300);
    Label4 = namedWidget<QPushButton>(this, "Label4", QStringLiteral("IMPRIMIR"));
    auto* letter = new QHBoxLayout;
    letter->addWidget(CBPlantillas, 1);
    letter->addWidget(Label4);
    docs->addRow(rowCaption(this, CBPlantillas, QStringLiteral("PLANTILLA")), letter);
    connect(LabelInsertarDocumento, &QPushButton::clicked, this, &TFormPacienteFicha::insertarDocumento);
    connect(LabelBorrarDocumento, &QPushButton::clicked, this, &TFormPacienteFicha::borrarDocumento);
    connect(Label4, &QPushButton::clicked, this, &TFormPacienteFicha::imprimirCarta);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!m_ctrl || !item)
            return;
        abrir(QDir(m_ctrl->carpeta()).filePath(item->text()));
    });
}

// Asks through elegirFichero when one is set, otherwise with the file dialog. Empty means
// cancelled or no record loaded, so a caller that stops on empty can use m_ctrl afterwards without
// testing it.
QString TFormPacienteFicha::ficheroElegido(const QString& caption, const QString& filter)
{
    if (!m_ctrl)
        return QString();
    return elegirFichero ? elegirFichero(caption, filter) : askOpenFileName(this, caption, QString(), filter);
}

void TFormPacienteFicha::abrir(const QString& path)
{
    if (abrirDocumento)
        abrirDocumento(path);
    else
        AbrirDocumento(path);
}

// Returns false just for a file that cannot be read as an image. An empty path clears the picture
// and counts as success, since a patient may have no photo; showEntries turns false into a
// warning.
bool TFormPacienteFicha::mostrarFoto(const QString& path)
{
    QImage img;
    if (path.isEmpty() || !img.load(path) || img.isNull()) {
        ImgFoto->clear();
        return path.isEmpty();
    }
    // The label is 100 by 100, so the picture is fitted into 96 by 96 and leaves the frame
    // visible: a 400 by 300 photo becomes 96 by 72.
    ImgFoto->setPixmap(
        QPixmap::fromImage(img).scaled(ImgFoto->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return true;
}

// Works in two guarded steps: the folder is made, the camera screen writes its picture there, and
// GuardarFotoCapturada then turns it into the patient's photo. The patient is checked again in the
// second step because the camera may stay open for long. Returns true when there is a photo at the
// end.
bool TFormPacienteFicha::capturarFoto()
{
    const QString folder = m_ctrl->carpeta();
    // The camera writes its picture into the folder: not for a patient
    // deleted at another workstation.
    QString error;
    if (!EscribirEnCarpetaPaciente(
            patientsDm(), m_ctrl->idPaciente(), [&] { return QDir().mkpath(folder); }, &error)) {
        MensajeError(error.isEmpty() ? folder : error);
        return false;
    }
    // The screen gets the address of this local map and the answer is read as soon as
    // openScreenWith returns, so the call must last until the screen is finished.
    QVariantMap result;
    openScreenWith(screenname::PatientPhoto,
                   {{QStringLiteral("path"), QDir(folder).filePath(QStringLiteral("FOTOPaciente3.JPG"))},
                    {QStringLiteral("result"), QVariant::fromValue(&result)}});
    if (!result.value(QStringLiteral("ok")).toBool())
        return false;
    QString photo;
    if (!EscribirEnCarpetaPaciente(
            patientsDm(), m_ctrl->idPaciente(),
            [&] {
                photo = GuardarFotoCapturada(folder);
                return true;
            },
            &error)) {
        // Deleted while the camera was open: its picture goes too.
        QFile::remove(QDir(folder).filePath(QStringLiteral("FOTOPaciente3.JPG")));
        // rmdir removes an empty folder only, so one that holds other files stays.
        QDir().rmdir(folder);
        MensajeError(error);
        return false;
    }
    mostrarFoto(photo);
    m_ctrl->fotoCambiada(!photo.isEmpty());
    return !photo.isEmpty();
}

bool TFormPacienteFicha::guardarAntesDe()
{
    // Letters and the printed record are made by a pharmacist, from what
    // is stored: the record is checked and saved first.
    if (!m_ctrl || !DM || !permisoAdministrador())
        return false;
    return ValidarYGuardar();
}

// The picture is stored inside the patient check. Success is judged by photo, which stays empty
// whether the check refused or the storing failed, so one test covers both cases.
bool TFormPacienteFicha::editarFoto()
{
    const QString source = ficheroElegido(QStringLiteral("FOTO"),
                                          QStringLiteral("JPG files (*.jpg *.JPG *.jpeg);;BMP files (*.bmp *.BMP)"));
    if (source.isEmpty())
        return false;
    QString error;
    QString photo;
    EscribirEnCarpetaPaciente(
        patientsDm(), m_ctrl->idPaciente(),
        [&] {
            photo = GuardarFotoElegida(m_ctrl->carpeta(), source, &error);
            return !photo.isEmpty();
        },
        &error);
    if (photo.isEmpty()) {
        // Nothing changed: the photo there stays.
        MensajeError(error);
        return false;
    }
    mostrarFoto(photo);
    m_ctrl->fotoCambiada(true);
    return true;
}

void TFormPacienteFicha::borrarFoto()
{
    if (!m_ctrl)
        return;
    BorrarFotoPaciente(m_ctrl->carpeta());
    ImgFoto->clear();
    // The record is told as well as the folder, so that its own note of a photo follows the
    // deletion.
    m_ctrl->fotoCambiada(false);
}

void TFormPacienteFicha::cargarDocumentos()
{
    ListBox1->clear();
    if (m_ctrl)
        ListBox1->addItems(DocumentosPaciente(m_ctrl->carpeta()));
}

// Letters need Preferences and an iCarta of "1". Otherwise the list stays empty and disabled, the
// button says the option is off, and imprimirCarta stops at its test for a chosen template.
void TFormPacienteFicha::cargarPlantillas()
{
    CBPlantillas->clear();
    const bool activas = Preferences && Preferences->iCarta == QLatin1String("1");
    Label4->setText(activas ? QStringLiteral("IMPRIMIR")
                            : Lng(QStringLiteral("STR_OPCION_NO_ACTIVADA"), QStringLiteral("OPCION NO ACTIVA")));
    Label4->setEnabled(activas);
    CBPlantillas->setEnabled(activas);
    if (activas)
        CBPlantillas->addItems(PlantillasCarta(Preferences->PConsentimiento));
}

// Tries first without replacing. The answer YaExiste alone leads to the question and to a second
// try with reemplazar set, so a document already there is replaced only after a yes.
bool TFormPacienteFicha::insertarDocumento()
{
    const QString source = ficheroElegido(QStringLiteral("DOCUMENTO"), QStringLiteral("Todos los ficheros (*)"));
    if (source.isEmpty())
        return false;
    QString error;
    // Written only while the patient is there (not deleted at another
    // workstation meanwhile), inside the check.
    const auto insertar = [&](bool reemplazar) {
        // Error is the starting value because the inner lambda may not run: when the patient check
        // refuses, nothing is copied and this value is what the caller sees.
        InsertarDocumentoResultado r = InsertarDocumentoResultado::Error;
        EscribirEnCarpetaPaciente(
            patientsDm(), m_ctrl->idPaciente(),
            [&] {
                r = InsertarDocumento(m_ctrl->carpeta(), source, reemplazar, &error);
                return r == InsertarDocumentoResultado::Copiado;
            },
            &error);
        return r;
    };
    InsertarDocumentoResultado r = insertar(false);
    if (r == InsertarDocumentoResultado::YaExiste) {
        if (Confirmar(Lng(QStringLiteral("QST_REEMPLAZAR_DOCUMENTO"),
                          QStringLiteral("YA HAY UN DOCUMENTO %1. ¿QUIERE REEMPLAZARLO?"))
                          .arg(QFileInfo(source).fileName()))
            != kAnswerYes)
            return false;
        r = insertar(true);
    }
    if (r != InsertarDocumentoResultado::Copiado) {
        MensajeError(error);
        return false;
    }
    cargarDocumentos();
    return true;
}

bool TFormPacienteFicha::borrarDocumento()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!m_ctrl || !item)
        return false;
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_DOCUMENTO"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL DOCUMENTO?")))
        != kAnswerYes)
        return false;
    if (!BorrarDocumento(m_ctrl->carpeta(), item->text())) {
        MensajeError(
            Lng(QStringLiteral("ERR_DOCUMENTO_NO_BORRADO"), QStringLiteral("NO SE HA PODIDO BORRAR EL DOCUMENTO %1"))
                .arg(item->text()));
        return false;
    }
    // The refill clears the list and deletes item, so its text has to be used before this call.
    cargarDocumentos();
    return true;
}

// Shared by the two kinds of letter. It runs combinar under the wait cursor, which is put back
// before the letter is opened or the error shown. The list is refilled in either case, since the
// folder may hold a new file.
bool TFormPacienteFicha::hacerCarta(const std::function<MergeResult()>& combinar)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MergeResult r = combinar();
    QApplication::restoreOverrideCursor();
    if (r.ok)
        abrir(r.path);
    else
        MensajeError(r.error);
    cargarDocumentos();
    return r.ok;
}

bool TFormPacienteFicha::imprimirCarta()
{
    if (CBPlantillas->currentIndex() < 0 || !Preferences || !guardarAntesDe())
        return false;
    const QString plantilla =
        QDir(Preferences->PConsentimiento).filePath(NombreFicheroSeguro(CBPlantillas->currentText()));
    return hacerCarta([&] {
        return CartaPaciente(patientsDm(), m_ctrl->idPaciente(), plantilla, m_ctrl->carpeta(),
                             Preferences->iSaveCarta == 1);
    });
}

bool TFormPacienteFicha::cartaConsentimiento()
{
    if (CodAgruEsp->currentIndex() < 0 || !guardarAntesDe())
        return false;
    // The legal representative signs when there is one.
    const FichaEntries e = entries();
    // The tipo is 1 when RespMediNombre is blank and 2 when it is filled; a name of spaces alone
    // is trimmed to nothing and gives 1. The entries are read after the save, so they match the
    // stored record.
    const int tipo = e.text(QStringLiteral("RespMediNombre")).trimmed().isEmpty() ? 1 : 2;
    const int grupo = e.codAgruEsp.toInt();
    const bool ok = hacerCarta([&] {
        return CartasConsentimiento(patientsDm(), tipo, grupo, m_ctrl->idPaciente(), m_ctrl->carpeta(), traerPlantilla);
    });
    PageControl->setCurrentWidget(findChild<QWidget*>(QStringLiteral("TSDocumentacion")));
    return ok;
}

bool TFormPacienteFicha::imprimirFicha()
{
    if (!guardarAntesDe())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The printing gets just the patient's number, so it cannot see the fields; the save above is
    // what brings the typed values onto the paper.
    const labels::Document doc = ImprimirFichaPacienteGuardado(patientsDm(), m_ctrl->idPaciente());
    QApplication::restoreOverrideCursor();
    return mostrarDocumento(doc, documentViewer);
}

} // namespace qorv
