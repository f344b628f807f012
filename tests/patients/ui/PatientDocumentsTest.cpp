// The record's documents and photo offscreen: documents inserted (asking
// before one is replaced, never under the photo's name), deleted and
// opened; a picture file made the fitted photo, a BMP that would hide it
// removed, a picture that does not load refused; the photo removed for
// good; letters from the template folder; the group's consent letter from
// the template its row names, fetched from the server, or refused;
// the printed record; one table of takes behind both take grids and the
// first take kept as takes change.
#include "base/Log.h"
#include "labels/Page.h"
#include "patients/PatientDocuments.h"
#include "patients/PatientFolder.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/TakeTimesGrid.h"
#include "rules/DocumentMerge.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Answers every message box that shows while `action` runs: yes (or no) to
// questions, OK to the rest; returns "Class: text" per box.
// With QORV_SCREENSHOTS set to a folder, the widget is saved there.
void shotOf(QWidget* w, const char* name)
{
    // An ordinary run leaves here before the widget is touched, so taking a picture never changes
    // what a test without the variable sees.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    w->resize(1100, 700);
    w->show();
    // Events queued by the resize and the show are run first, so that the grab finds the widget
    // laid out.
    flushEvents();
    w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
}

// The call blocks in `action` while a modal box runs its own event loop, so the answer has to come
// from inside that loop: the timer ticks there and presses the button. Once `action` is back, the
// timer goes with this frame and the texts are returned in the order the boxes showed. A test
// counts its boxes by the size of that list.
QStringList answering(bool yes, const std::function<void()>& action)
{
    // The closure and this frame hold the same list, so what a tick adds is there to return.
    auto seen = std::make_shared<QStringList>();
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [seen, yes] {
        QWidget* modal = QApplication::activeModalWidget();
        // A tick between boxes finds nothing to answer and leaves it to the next one, 5 ms later.
        if (!modal || !modal->isVisible())
            return;
        // The label is found by its object name. A box without one still counts, as its class name
        // with no text after it.
        const auto* text = modal->findChild<QLabel*>(QStringLiteral("Text"));
        *seen << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(": ")
                + (text ? text->text() : QString());
        // The answer picks the button by object name. A box that does not show that button, such
        // as a plain message, is closed as accepted even when the answer is no. The cast requires
        // every modal widget met here to be a QDialog. Each box has to close on its first answer,
        // as one left open would be listed again at the next tick.
        auto* b = modal->findChild<QPushButton*>(yes ? QStringLiteral("lblAceptar") : QStringLiteral("Label1"));
        if (b && b->isVisible())
            b->click();
        else
            static_cast<QDialog*>(modal)->done(QDialog::Accepted);
    });
    timer.start();
    action();
    return *seen;
}

// Gives each test a logged-in user, one selected patient and a folder of source files outside the
// patient's own. Tests drive the real record screen from open(). What would leave the program is
// replaced by members: `chosen` stands for the file the user picks, and `opened` collects the
// documents the screen asks to open.
class PatientDocumentsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failed ASSERT in the base only returns from the base's own SetUp, so without this
        // check the lines below would go on with a half-made fixture.
        if (HasFatalFailure())
            return;
        // The preferences are made on the data module's connection, so the base SetUp has to come
        // first. TearDown undoes the two in reverse order.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // The consent letter test looks for this name, in capitals, in the merged text.
        Preferences->ofNombre = QStringLiteral("Farmacia del Sol");
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // This name ends the file name of every letter, and it signs the consent letter when no
        // representative is entered.
        id = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                        {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                         {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                         {QStringLiteral("Telefono"), QStringLiteral("600100100")},
                         {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)}});
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(id)));
        // Files to insert are written here, so one found in the patient's folder got there through
        // the screen.
        outside = folder.file(QStringLiteral("outside"));
        QDir().mkpath(outside);
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Each call makes a new screen on the same patient, owned by the caller. The hooks read and
    // write the fixture's members when they run, so a test may change `chosen` between two calls
    // on one screen, and the screen must not outlive the fixture.
    std::unique_ptr<TFormPacienteFicha> open()
    {
        auto f = std::make_unique<TFormPacienteFicha>();
        f->embed(true);
        EXPECT_TRUE(f->abrirPaciente(id));
        f->elegirFichero = [this](const QString&, const QString&) { return chosen; };
        f->abrirDocumento = [this](const QString& p) { opened << p; };
        return f;
    }
    // Writing the same name again replaces the content, which is how a test offers a second
    // "informe.pdf". The file is closed on return, so its bytes are on disk before the screen
    // reads the path.
    QString file(const QString& name, const QByteArray& data = "x")
    {
        const QString p = QDir(outside).filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return p;
    }
    QStringList listed(TFormPacienteFicha& f)
    {
        QStringList out;
        for (int i = 0; i < f.ListBox1->count(); ++i)
            out << f.ListBox1->item(i)->text();
        return out;
    }
    int id = 0;
    QString outside, chosen;
    // Grows over the whole test, so a test that compares it case by case has to clear it first.
    QStringList opened;
};

TEST_F(PatientDocumentsTest, DocumentsAreInsertedDeletedAndOpened)
{
    auto f = open();
    const QString folder = f->controller()->carpeta();
    chosen = file(QStringLiteral("informe.pdf"), "uno");
    EXPECT_TRUE(f->insertarDocumento());
    EXPECT_EQ(listed(*f), QStringList{QStringLiteral("informe.pdf")});

    // The same name again: asked first; "no" keeps the first one.
    chosen = file(QStringLiteral("informe.pdf"), "dos");
    QStringList asked = answering(false, [&] { EXPECT_FALSE(f->insertarDocumento()); });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QStringLiteral("informe.pdf")));
    QFile kept(QDir(folder).filePath(QStringLiteral("informe.pdf")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("uno"));
    // Closed so that the file can be replaced below. Opening it again then reads the new bytes
    // from the start.
    kept.close();
    // `chosen` still names the second file, so this is the same insert with the other answer.
    answering(true, [&] { EXPECT_TRUE(f->insertarDocumento()); });
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("dos"));
    EXPECT_EQ(listed(*f), QStringList{QStringLiteral("informe.pdf")});

    // A document never takes the photo's name.
    chosen = file(QStringLiteral("fotopaciente.JPG"));
    // Even with yes as the answer the insert fails, because the box is an error and not a
    // question. The name differs from the photo's only in upper and lower case, so the refusal has
    // to ignore case.
    asked = answering(true, [&] { EXPECT_FALSE(f->insertarDocumento()); });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith(QStringLiteral("qorv::TDlgError")));
    EXPECT_TRUE(FotoPaciente(folder).isEmpty());

    f->PageControl->setCurrentWidget(f->findChild<QWidget*>(QStringLiteral("TSDocumentacion")));
    shotOf(f.get(), "patient-documents.png");
    // The signal is sent directly, with no need for a mouse position or a visible list. The path
    // expected is the copy in the patient's folder, not the file that was picked.
    emit f->ListBox1->itemDoubleClicked(f->ListBox1->item(0));
    EXPECT_EQ(opened, QStringList{QDir(folder).filePath(QStringLiteral("informe.pdf"))});

    f->ListBox1->setCurrentRow(0);
    answering(true, [&] { EXPECT_TRUE(f->borrarDocumento()); });
    EXPECT_TRUE(listed(*f).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("informe.pdf"))));
}

TEST_F(PatientDocumentsTest, APictureFileBecomesTheFittedPhotoAndBorrarRemovesBoth)
{
    auto f = open();
    const QString folder = f->controller()->carpeta();
    // Saving an image does not create its folder, and no document has been inserted yet to make
    // it.
    QDir().mkpath(folder);
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::green);
    // The old photo is 10 by 10, so the size check further down would tell if it were still the
    // one found.
    ASSERT_TRUE(old.save(QDir(folder).filePath(QStringLiteral("FOTOPaciente.BMP")), "BMP"));
    QImage pic(1000, 250, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    chosen = QDir(outside).filePath(QStringLiteral("nueva.bmp"));
    ASSERT_TRUE(pic.save(chosen, "BMP"));
    EXPECT_TRUE(f->editarFoto());
    EXPECT_EQ(QFileInfo(FotoPaciente(folder)).fileName(), QStringLiteral("FOTOPaciente.jpg"));
    // The picture of 1000 by 250 is halved to 500 by 125, which keeps its 4 to 1 shape.
    EXPECT_EQ(QImageReader(FotoPaciente(folder)).size(), QSize(500, 125));
    EXPECT_FALSE(f->ImgFoto->pixmap().isNull());

    // A file that is no picture: said, and the photo stays.
    chosen = file(QStringLiteral("roto.jpg"), "not a picture");
    const QStringList said = answering(true, [&] { EXPECT_FALSE(f->editarFoto()); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains(QStringLiteral("roto.jpg")));
    EXPECT_EQ(QImageReader(FotoPaciente(folder)).size(), QSize(500, 125));

    // With the BMP back beside the JPG, removing only one of them would leave the other for
    // FotoPaciente to find.
    ASSERT_TRUE(old.save(QDir(folder).filePath(QStringLiteral("FOTOPaciente.BMP")), "BMP"));
    f->LabelBorrarFoto->click();
    EXPECT_TRUE(FotoPaciente(folder).isEmpty());
    EXPECT_TRUE(f->ImgFoto->pixmap().isNull());
}

// The smallest template the tests need: the content types and one paragraph holding both marks in
// a single run. The order of the entries matters, since the consent test reads the merged text
// from the second one. The document is declared as a template, while the letters made from it are
// named .docx.
QList<ZipEntry> letterTemplate()
{
    return {
        {QStringLiteral("[Content_Types].xml"),
         QByteArray(
             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></"
             "Types>")},
        {QStringLiteral("word/document.xml"),
         QByteArray("<?xml version=\"1.0\"?><w:document "
                    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                    "<w:body><w:p><w:r><w:t>Yo, @FIRMA_NOM@, @PHARMA_NAME@</w:t></w:r></w:p></w:body></w:document>")}};
}

TEST_F(PatientDocumentsTest, LettersFromTheTemplateFolder)
{
    const QString templates = folder.file(QStringLiteral("plantillas"));
    QDir().mkpath(templates);
    ASSERT_TRUE(EscribirZip(QDir(templates).filePath(QStringLiteral("CARTA.dotx")), letterTemplate()));
    file(QStringLiteral("x"));
    // A file that is no template: the count of one below shows that the list leaves it out. The
    // temporary QFile creates it empty and closes it at once.
    QFile(QDir(templates).filePath(QStringLiteral("notas.txt"))).open(QIODevice::WriteOnly);
    Preferences->PConsentimiento = templates;

    // Set before open(), as with the other letter settings, so that each screen is made under the
    // value being tested.
    Preferences->iCarta = QStringLiteral("0");
    {
        auto f = open();
        EXPECT_FALSE(f->Label4->isEnabled());
        EXPECT_EQ(f->Label4->text(), QStringLiteral("OPCION NO ACTIVA"));
        EXPECT_EQ(f->CBPlantillas->count(), 0);
    }
    Preferences->iCarta = QStringLiteral("1");
    // With 0 the letter goes to TEMP and stays out of the record's list. With 1 it goes to the
    // patient's folder and is listed.
    for (int save : {0, 1}) {
        SCOPED_TRACE(save);
        Preferences->iSaveCarta = save;
        opened.clear();
        auto f = open();
        ASSERT_EQ(f->CBPlantillas->count(), 1);
        EXPECT_EQ(f->CBPlantillas->currentText(), QStringLiteral("CARTA.dotx"));
        EXPECT_TRUE(f->imprimirCarta());
        ASSERT_EQ(opened.size(), 1);
        const QString expectedFolder = save ? f->controller()->carpeta() : folder.file(QStringLiteral("TEMP"));
        EXPECT_EQ(QFileInfo(opened.first()).absolutePath(), QDir(expectedFolder).absolutePath());
        EXPECT_EQ(QFileInfo(opened.first()).fileName(),
                  save ? QStringLiteral("CARTA_ANA LOPEZ RUIZ.docx") : QStringLiteral("CARTA_ANA LOPEZ RUIZ.docx"));
        EXPECT_EQ(listed(*f).contains(QStringLiteral("CARTA_ANA LOPEZ RUIZ.docx")), save == 1);
    }
}

TEST_F(PatientDocumentsTest, TheGroupsConsentLetterIsMergedFromTheTemplateItsRowNames)
{
    // The update server as the fetch reaches it: what it holds lands in the
    // category files' folder; a failed fetch leaves the local copy in use.
    const QStringList onServer{QStringLiteral("PACIENTE.dotx"), QStringLiteral("RESPONSABLE.dotx")};
    QStringList fetched;
    const QDir categoryFiles(categoryFilesFolder());
    // The name is noted before the answer is known, so a failed fetch counts as asked too. The
    // template is written only for a name the server holds: "LOCAL.dotx" is noted, nothing is
    // written, and the result is false.
    const CategoryFileFetch server = [&](const QString& name) {
        fetched << name;
        return onServer.contains(name) && EscribirZip(categoryFiles.filePath(name), letterTemplate());
    };
    ASSERT_TRUE(EscribirZip(categoryFiles.filePath(QStringLiteral("LOCAL.dotx")), letterTemplate()));
    // Adds a group whose row names one template for the patient and one for the representative.
    // The description, such as "GRUPO 5", is what the cases look up in the screen's list.
    const auto group = [&](int codigo, const char* paci, const char* resp) {
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), codigo},
                {QStringLiteral("Descripcion"), QStringLiteral("GRUPO %1").arg(codigo)},
                {QStringLiteral("ITrataEsp"), 1},
                {QStringLiteral("PconsenPaci"), QLatin1String(paci)},
                {QStringLiteral("PconsenResp"), QLatin1String(resp)}});
    };
    group(5, "PACIENTE.dotx", "..\\..\\RESPONSABLE.dotx");
    group(6, "LOCAL.dotx", "RESPONSABLE.dotx");
    group(7, "", "consent.sh");
    // Opened after the rows are in, so that its list can offer the three groups.
    auto f = open();
    f->traerPlantilla = server;
    QLineEdit* resp = f->findChild<QLineEdit*>(QStringLiteral("RespMediNombre"));
    ASSERT_NE(resp, nullptr);
    const QString notFound = QStringLiteral("LA PLANTILLA PARA CARTA DE CONSENTIMIENTO, NO ENCONTRADA");
    struct Case {
        int group;
        const char* representative;
        const char* letter; // empty: refused, nothing written
        const char* signer;
        QStringList fetched;
    } cases[] = {
        // The patient signs a template the server holds.
        {5, "", "PACIENTE_ANA LOPEZ RUIZ.docx", "ANA LOPEZ RUIZ", {QStringLiteral("PACIENTE.dotx")}},
        // A row naming a path is refused before any fetch.
        {5, "LUIS LOPEZ", "", "", {}},
        // The representative signs the other template.
        {6, "LUIS LOPEZ", "RESPONSABLE_ANA LOPEZ RUIZ.docx", "LUIS LOPEZ", {QStringLiteral("RESPONSABLE.dotx")}},
        // The server does not have it: the local copy.
        {6, "", "LOCAL_ANA LOPEZ RUIZ.docx", "ANA LOPEZ RUIZ", {QStringLiteral("LOCAL.dotx")}},
        // No template, or not a document: refused.
        {7, "", "", "", {}},
        {7, "LUIS LOPEZ", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.representative);
        f->CodAgruEsp->setCurrentIndex(f->CodAgruEsp->findText(QStringLiteral("GRUPO %1").arg(c.group)));
        // isHidden() asks for the button's own flag, so the check holds even while the screen
        // itself is not on display.
        ASSERT_FALSE(f->Button1->isHidden());
        resp->setText(QLatin1String(c.representative));
        opened.clear();
        fetched.clear();
        bool made = false;
        const QStringList said = answering(true, [&] { made = f->cartaConsentimiento(); });
        // Checked for refused cases too. For group 5 with a representative the server does hold
        // "RESPONSABLE.dotx", so an empty list shows that the path was not cut down to its file
        // name and fetched.
        EXPECT_EQ(fetched, c.fetched);
        if (!*c.letter) {
            EXPECT_FALSE(made);
            EXPECT_TRUE(opened.isEmpty());
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.first().contains(notFound)) << said.first().toStdString();
            continue;
        }
        EXPECT_TRUE(made);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(QFileInfo(opened.first()).fileName(), QLatin1String(c.letter));
        EXPECT_EQ(QFileInfo(opened.first()).absolutePath(), QDir(f->controller()->carpeta()).absolutePath());
        EXPECT_TRUE(listed(*f).contains(QLatin1String(c.letter)));
        EXPECT_EQ(f->PageControl->currentWidget()->objectName(), QStringLiteral("TSDocumentacion"));
        QList<ZipEntry> letter;
        ASSERT_TRUE(LeerZip(opened.first(), letter));
        // For group 6 with a representative the text has to name the representative as signer,
        // although the file name still carries the patient's.
        EXPECT_TRUE(
            letter[1].data.contains(QStringLiteral("Yo, %1, FARMACIA DEL SOL").arg(QLatin1String(c.signer)).toUtf8()))
            << letter[1].data.constData();
    }
    // Nothing was written outside the program folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("../../RESPONSABLE.dotx"))));

    // The workshop mode traces the steps reached: all four for a letter,
    // not the printing for a missing template.
    const auto traced = [&](int grupo) {
        // The log is removed first, so the steps read back belong to this one call. Each line is
        // cut from the marker on, which drops whatever precedes it, and a log that was never
        // written gives an empty list.
        QFile::remove(LogFilePath());
        f->CodAgruEsp->setCurrentIndex(f->CodAgruEsp->findText(QStringLiteral("GRUPO %1").arg(grupo)));
        resp->clear();
        answering(true, [&] { f->cartaConsentimiento(); });
        QFile log(LogFilePath());
        QStringList steps;
        if (log.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n'))
                if (line.contains(QLatin1String(": COFGU: ")))
                    steps << line.mid(line.indexOf(QLatin1String(": COFGU: "))).trimmed();
        return steps;
    };
    // Logging and the program arguments belong to the whole process. The guard is set before they
    // change and puts them back however the test ends, so later tests do not inherit them.
    const auto restore = qScopeGuard([] {
        setProgramArguments({});
        LogSetEnabled(false);
    });
    LogSetEnabled(true);
    setProgramArguments({QStringLiteral("-TODO")});
    const QStringList all{
        QStringLiteral(": COFGU: Ver si librerias instaladas)"), QStringLiteral(": COFGU: Ver si es posible firmar)"),
        QStringLiteral(": COFGU: Descargar documentos)"), QStringLiteral(": COFGU: Imprimir documentos)")};
    EXPECT_EQ(traced(6), all);
    // Group 7 stops at its missing template, after the third step.
    EXPECT_EQ(traced(7), all.mid(0, 3));
    setProgramArguments({});
    // Logging is still on and group 6 still gives a letter, so the missing argument alone accounts
    // for the empty trace.
    EXPECT_TRUE(traced(6).isEmpty());
}

TEST_F(PatientDocumentsTest, ThePrintedRecordFromTheRecordsMenu)
{
    auto f = open();
    std::vector<labels::Document> printed;
    // Takes the place of the viewer: the document is kept for counting and reported as handled.
    f->documentViewer = [&printed](const labels::Document& d) {
        printed.push_back(d);
        return true;
    };
    QAction* ficha = f->findChild<QAction*>(QStringLiteral("FichadelPaciente1"));
    ASSERT_NE(ficha, nullptr);
    ficha->trigger();
    ASSERT_EQ(printed.size(), 1u);
    // Read in the order of the ids, so the last row is the entry the printing has just made.
    const auto log = dm->rows(QStringLiteral("SELECT Accion FROM LOPD_Auditoria ORDER BY IdAudit"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().value(QStringLiteral("Accion")).toString(), QStringLiteral("LISTADO FICHA PACIENTE"));
}

TEST_F(PatientDocumentsTest, BothTakeGridsShowOneTableAndTheFirstTakeFollowsItsTake)
{
    auto f = open();
    EXPECT_EQ(f->DBGrid1->text(), f->HorasDosis->text());
    f->PrimeraToma->setCurrentIndex(1); // the 12:00 lunch
    ASSERT_EQ(f->PrimeraToma->currentText(), f->PrimeraToma->itemText(1));
    const QString lunch = f->PrimeraToma->currentText();
    // A take added before it on the WEB tab's grid: the other grid has it,
    // and the first take is still lunch, now one row further down.
    ASSERT_TRUE(f->DBGrid1->editRow(0, QStringLiteral("7:00"), 0, QString()));
    ASSERT_TRUE(f->DBGrid1->addTake());
    EXPECT_EQ(f->HorasDosis->text(), f->DBGrid1->text());
    // Compared by text, since the row has changed: lunch was at index 1 and the 7:00 take pushes
    // it to 2. A screen that kept the index would now show a different take.
    EXPECT_EQ(f->PrimeraToma->currentText(), lunch);
    EXPECT_EQ(f->PrimeraToma->count(), 5);
    // Chosen for the picture only; no check follows it.
    f->DeviceToma->setCurrentIndex(1);
    f->PageControl->setCurrentWidget(f->findChild<QWidget*>(QStringLiteral("TSDevice")));
    shotOf(f.get(), "patient-device.png");
}

} // namespace
} // namespace qorv::test
