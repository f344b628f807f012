// Translated texts applied to a form by property path, and the harvest of a
// form's texts into the language list in translation mode.
#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "app/ui/QorvForm.h"
#include "app/ui/QorvScreen.h"
#include "base/Language.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// A small screen with the kinds of text a screen holds.
class FormPrueba : public QWidget {
public:
    explicit FormPrueba(const QString& name = QStringLiteral("FormPrueba"))
    {
        setObjectName(name);
        setWindowTitle(QStringLiteral("PRUEBA"));
        auto* l = new QVBoxLayout(this);
        lblNombre = new QLabel(QStringLiteral("NOMBRE"), this);
        lblNombre->setObjectName(QStringLiteral("lblNombre"));
        cbTipo = new QComboBox(this);
        cbTipo->setObjectName(QStringLiteral("cbTipo"));
        cbTipo->addItems({QStringLiteral("UNO"), QStringLiteral("DOS")});
        mmNotas = new QPlainTextEdit(QStringLiteral("linea 1\nlinea 2"), this);
        mmNotas->setObjectName(QStringLiteral("mmNotas"));
        btnAceptar = new QPushButton(QStringLiteral("ACEPTAR"), this);
        btnAceptar->setObjectName(QStringLiteral("btnAceptar"));
        btnAceptar->setToolTip(QStringLiteral("GUARDAR CAMBIOS"));
        separator = new QAction(QStringLiteral("-"), this);
        separator->setObjectName(QStringLiteral("N1"));
        unnamed = new QLabel(QStringLiteral("SIN NOMBRE"), this);
        const QList<QWidget*> children = {lblNombre, cbTipo, mmNotas, btnAceptar, unnamed};
        for (QWidget* w : children)
            l->addWidget(w);
    }
    QLabel* lblNombre;
    QComboBox* cbTipo;
    QPlainTextEdit* mmNotas;
    QPushButton* btnAceptar;
    QAction* separator;
    QLabel* unnamed;
};

const QStringList kEntries = {
    QStringLiteral("FormPrueba.btnAceptar.text=ACEPTAR|ACEITAR||ACCEPT|||||"),
    QStringLiteral("FormPrueba.cbTipo.Items=UNO#DOS#|UM#DOIS#|||||||"),
    QStringLiteral("FormPrueba.lblNombre.text=NOMBRE|NOME||NAME|||||"),
    QStringLiteral("FormPrueba.lblNombre.styleSheet=color: red|color: red|||||||"),
    QStringLiteral("FormPrueba.mmNotas.Lines=uno#dos#|um#dois#|||||||"),
    QStringLiteral("FormPrueba.noExiste.text=X|Y|||||||"),
    QStringLiteral("FormPrueba.windowTitle=PRUEBA|TESTE|||||||"),
    QStringLiteral("OtraForma.lblNombre.text=OTRO|OUTRO|||||||"),
};

TEST(FormStringsApply, SetsEveryKindOfTextByPropertyPath)
{
    FormPrueba form;
    applyFormStrings(&form, kEntries, 1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TESTE"));
    EXPECT_EQ(form.lblNombre->text(), QStringLiteral("NOME"));
    EXPECT_EQ(form.btnAceptar->text(), QStringLiteral("ACEITAR"));
    ASSERT_EQ(form.cbTipo->count(), 2);
    EXPECT_EQ(form.cbTipo->itemText(0), QStringLiteral("UM"));
    EXPECT_EQ(form.cbTipo->itemText(1), QStringLiteral("DOIS"));
    // A memo holds data (notes): its lines are never replaced.
    EXPECT_EQ(form.mmNotas->toPlainText(), QStringLiteral("linea 1\nlinea 2"));
    // The language file sets texts only, never other properties.
    EXPECT_TRUE(form.lblNombre->styleSheet().isEmpty());
}

TEST(FormStringsApply, LeavesAListOfCodesFilledFromTheDatabaseAlone)
{
    // A list whose items carry codes (categories, groups) is filled from the
    // data: a language entry for it (harvested in translation mode) neither
    // renames its items nor strips their codes, and the harvest skips it.
    FormPrueba form;
    auto* cbCategoria = new QComboBox(&form);
    cbCategoria->setObjectName(QStringLiteral("cbCategoria"));
    cbCategoria->addItem(QStringLiteral("SIN CATEGORIA ASIGNADA"), 0);
    cbCategoria->addItem(QStringLiteral("RESIDENCIA SOL"), 7);
    cbCategoria->setCurrentIndex(1);
    QStringList entries = kEntries;
    entries << QStringLiteral("FormPrueba.cbCategoria.Items=SIN CATEGORIA ASIGNADA#RESIDENCIA LUNA#|||||||||");
    applyFormStrings(&form, entries, 0);
    ASSERT_EQ(cbCategoria->count(), 2);
    EXPECT_EQ(cbCategoria->itemText(1), QStringLiteral("RESIDENCIA SOL"));
    EXPECT_EQ(cbCategoria->itemData(1).toInt(), 7);
    EXPECT_EQ(cbCategoria->currentData().toInt(), 7);
    QStringList harvested;
    harvestFormStrings(&form, harvested);
    for (const QString& e : harvested)
        EXPECT_FALSE(e.startsWith(QStringLiteral("FormPrueba.cbCategoria."))) << e.toStdString();
}

// What a screen fills from the data (a record's fields, the names of a
// list) is neither stored in the language file nor put back from it: a
// screen opened again would show what another record held.
TEST(FormStringsApply, DataFieldsAreNeitherStoredNorPutBack)
{
    FormPrueba form;
    auto* edtCodigo = namedWidget<QLineEdit>(&form, "edtCodigo", QStringLiteral("8000029"));
    edtCodigo->setPlaceholderText(QStringLiteral("CODIGO"));
    auto* LTitulo = namedWidget<QLabel>(&form, "LTitulo");
    LTitulo->setText(QStringLiteral("ANA LOPEZ"));
    auto* lstMedicos = namedWidget<QListWidget>(&form, "lstMedicos");
    lstMedicos->addItems({QStringLiteral("DR HOUSE"), QStringLiteral("DR WHO")});
    auto* cbPlantillas = namedWidget<QComboBox>(&form, "cbPlantillas");
    markDataField(cbPlantillas);
    cbPlantillas->addItems({QStringLiteral("PLANTILLA A"), QStringLiteral("PLANTILLA B")});
    cbPlantillas->setToolTip(QStringLiteral("PLANTILLAS"));

    QStringList harvested;
    harvestFormStrings(&form, harvested);
    for (const char* name : {"edtCodigo.text", "LTitulo.", "lstMedicos.", "cbPlantillas.Items"})
        EXPECT_EQ(harvested.filter(QLatin1String(name)).size(), 0) << name;
    // Their design texts still are the translator's.
    EXPECT_TRUE(harvested.contains(QStringLiteral("FormPrueba.edtCodigo.placeholderText=CODIGO||||||||")));
    EXPECT_TRUE(harvested.contains(QStringLiteral("FormPrueba.cbPlantillas.toolTip=PLANTILLAS||||||||")));
    EXPECT_TRUE(harvested.contains(QStringLiteral("FormPrueba.lblNombre.text=NOMBRE||||||||")));

    // Entries a former harvest left in the file change nothing.
    const QStringList stale = {QStringLiteral("FormPrueba.edtCodigo.text=6543016|6543016|||||||"),
                               QStringLiteral("FormPrueba.LTitulo.text=LUIS GIL|LUIS GIL|||||||"),
                               QStringLiteral("FormPrueba.lstMedicos.Items=DR NO#|DR NO#|||||||"),
                               QStringLiteral("FormPrueba.cbPlantillas.Items=OTRA#|OTRA#|||||||"),
                               QStringLiteral("FormPrueba.edtCodigo.placeholderText=CODIGO|CODIGO PT|||||||")};
    applyFormStrings(&form, stale, 1);
    EXPECT_EQ(edtCodigo->text(), QStringLiteral("8000029"));
    EXPECT_EQ(edtCodigo->placeholderText(), QStringLiteral("CODIGO PT"));
    EXPECT_EQ(LTitulo->text(), QStringLiteral("ANA LOPEZ"));
    ASSERT_EQ(lstMedicos->count(), 2);
    EXPECT_EQ(lstMedicos->item(0)->text(), QStringLiteral("DR HOUSE"));
    ASSERT_EQ(cbPlantillas->count(), 2);
    EXPECT_EQ(cbPlantillas->itemText(1), QStringLiteral("PLANTILLA B"));
}

// What a form shows that is no caption stays out of the language file and
// is never written over: a counter, a day, a sign (texts without a word),
// a label made with an empty caption, a combo box of values or typed
// entries, and a title marked as built from the data. Once the form is
// built, a text the screen changed since (a label it filled) is left alone
// by a later application (the editor's F2, a change of language), while
// the captions it did not touch are translated.
TEST(FormStringsApply, OnlyCaptionsAreHarvestedAndPutBack)
{
    FormPrueba form;
    auto* LabelDesayuno = namedWidget<QLabel>(&form, "LabelDesayuno", QStringLiteral("0"));
    auto* LFecha = namedWidget<QLabel>(&form, "LFecha", QStringLiteral("04/03/2024"));
    namedWidget<QPushButton>(&form, "btnMas", QStringLiteral("+"));
    auto* LPaciente = namedWidget<QLabel>(&form, "LPaciente", QString());
    auto* cbFraccion = namedWidget<QComboBox>(&form, "cbFraccion");
    cbFraccion->addItems({QStringLiteral("1"), QStringLiteral("1/2"), QStringLiteral("1/4")});
    auto* cbMedico = namedWidget<QComboBox>(&form, "cbMedico");
    cbMedico->setEditable(true);
    cbMedico->addItems({QStringLiteral("DRA. GIL")});
    auto* titled = namedWidget<QWidget>(&form, "Vista");
    titled->setWindowTitle(QStringLiteral("CUMPLIMIENTO"));
    markDataField(titled);
    LabelDesayuno->setText(QStringLiteral("1"));
    LPaciente->setText(QStringLiteral("ANA LOPEZ"));

    QStringList harvested;
    harvestFormStrings(&form, harvested);
    for (const char* name : {"LabelDesayuno", "LFecha", "btnMas.text", "LPaciente", "cbFraccion", "cbMedico", "Vista"})
        EXPECT_EQ(harvested.filter(QLatin1String(name)).size(), 0)
            << name << ": " << harvested.join('\n').toStdString();
    EXPECT_TRUE(harvested.contains(QStringLiteral("FormPrueba.lblNombre.text=NOMBRE||||||||")));

    // A file holding what an older harvest took changes none of them.
    const QStringList stale = {QStringLiteral("FormPrueba.LabelDesayuno.text=1|1|||||||"),
                               QStringLiteral("FormPrueba.LFecha.text=01/01/2020|01/01/2020|||||||"),
                               QStringLiteral("FormPrueba.LPaciente.text=LUIS GIL|LUIS GIL|||||||"),
                               QStringLiteral("FormPrueba.cbFraccion.Items=3#|3#|||||||"),
                               QStringLiteral("FormPrueba.cbMedico.Items=DR NO#|DR NO#|||||||"),
                               QStringLiteral("FormPrueba.Vista.windowTitle=ETIQUETAS|ETIQUETAS|||||||"),
                               QStringLiteral("FormPrueba.lblNombre.text=NOMBRE|NOME|||||||"),
                               QStringLiteral("FormPrueba.btnAceptar.text=1|ACEITAR|||||||")};
    LabelDesayuno->setText(QStringLiteral("0"));
    applyFormStrings(&form, stale, 1);
    EXPECT_EQ(LabelDesayuno->text(), QStringLiteral("0"));
    EXPECT_EQ(LFecha->text(), QStringLiteral("04/03/2024"));
    EXPECT_EQ(LPaciente->text(), QStringLiteral("ANA LOPEZ"));
    EXPECT_EQ(cbFraccion->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(cbMedico->itemText(0), QStringLiteral("DRA. GIL"));
    EXPECT_EQ(titled->windowTitle(), QStringLiteral("CUMPLIMIENTO"));
    EXPECT_EQ(form.lblNombre->text(), QStringLiteral("NOME"));
    EXPECT_EQ(form.btnAceptar->text(), QStringLiteral("ACEITAR"));
    applyFormStrings(&form, stale, 0);
    EXPECT_EQ(form.btnAceptar->text(), QStringLiteral("ACEITAR")) << "a value never replaces a caption";

    // Built and translated; then the screen fills a captioned label.
    applyFormStrings(&form, stale, 0);
    rememberCaptions(&form);
    form.lblNombre->setText(QStringLiteral("ANA LOPEZ RUIZ"));
    applyFormStrings(&form, kEntries, 1);
    EXPECT_EQ(form.lblNombre->text(), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TESTE"));
}

TEST(FormStringsApply, FallsBackByLanguageAndReachesSecondInstances)
{
    struct Case {
        int language;
        QString expected;
    };
    const Case cases[] = {
        {0, QStringLiteral("NOMBRE")}, {1, QStringLiteral("NOME")}, {2, QStringLiteral("NOMBRE")},
        {3, QStringLiteral("NAME")},   {5, QStringLiteral("NAME")}, {6, QStringLiteral("NAME")},
        {7, QStringLiteral("NOMBRE")},
    };
    for (const Case& c : cases) {
        FormPrueba second(QStringLiteral("FormPrueba_1"));
        applyFormStrings(&second, kEntries, c.language);
        EXPECT_EQ(second.lblNombre->text(), c.expected) << "language " << c.language;
    }
}

TEST(FormStringsApply, LeavesOtherFormsAndUnknownEntriesAlone)
{
    FormPrueba form(QStringLiteral("OtraCosa"));
    applyFormStrings(&form, kEntries, 1);
    EXPECT_EQ(form.lblNombre->text(), QStringLiteral("NOMBRE"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("PRUEBA"));
}

TEST(FormStringsHarvest, AddsNewKeysOnceAndKeepsTheListSorted)
{
    FormPrueba form;
    QStringList entries = {QStringLiteral("AAA.x.text=A||||||||"), QStringLiteral("ZZZ.y.text=Z||||||||")};
    const int added = harvestFormStrings(&form, entries);
    EXPECT_EQ(added, 5);
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.windowTitle=PRUEBA||||||||")));
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.lblNombre.text=NOMBRE||||||||")));
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.btnAceptar.toolTip=GUARDAR CAMBIOS||||||||")));
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.btnAceptar.text=ACEPTAR||||||||")));
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.cbTipo.Items=UNO#DOS#||||||||")));
    EXPECT_EQ(entries.filter(QStringLiteral("FormPrueba.mmNotas")).size(), 0);
    // A separator caption and a child without a name are not texts to translate.
    for (const QString& e : entries) {
        EXPECT_FALSE(e.startsWith(QLatin1String("FormPrueba.N1."))) << e.toStdString();
        EXPECT_FALSE(e.contains(QLatin1String("SIN NOMBRE"))) << e.toStdString();
    }
    QStringList sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(entries, sorted);

    const QStringList before = entries;
    EXPECT_EQ(harvestFormStrings(&form, entries), 0);
    EXPECT_EQ(entries, before);
}

TEST(FormStringsHarvest, KeepsTranslationsAlreadyInTheList)
{
    FormPrueba form;
    QStringList entries = {QStringLiteral("formprueba.LBLNOMBRE.text=NOMBRE|NOME|||||||")};
    harvestFormStrings(&form, entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("formprueba.LBLNOMBRE.text=NOMBRE|NOME|||||||")));
    EXPECT_EQ(entries.filter(QStringLiteral("lblNombre.text"), Qt::CaseInsensitive).size(), 1);
}

class FormStringsFile : public test::ProgramFolderTest {};

TEST_F(FormStringsFile, HarvestWritesTheLanguageFileAndLoadAppliesIt)
{
    const QString path = folder.file(QStringLiteral("Qorv.lng"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xFE");
    const QString existing = QStringLiteral("FormPrueba.lblNombre.text=NOMBRE|NOME|||||||\r\n");
    f.write(reinterpret_cast<const char*>(existing.utf16()), existing.size() * 2);
    f.close();
    CreateLenguaje(path);

    FormPrueba form;
    SaveFormStrings(&form);
    CreateLenguaje(path); // read back what was written
    const QStringList entries = Lenguaje()->FicLenguaje();
    EXPECT_EQ(entries.filter(QStringLiteral("FormPrueba.lblNombre.text")).size(), 1);
    EXPECT_TRUE(entries.contains(QStringLiteral("FormPrueba.btnAceptar.text=ACEPTAR||||||||")));

    setIdioma(1);
    FormPrueba fresh;
    LoadFormStrings(&fresh);
    EXPECT_EQ(fresh.lblNombre->text(), QStringLiteral("NOME"));
    setIdioma(0);
}

// A screen whose grids get their titles with their rows, after it was built
// (a grid of the program's own layer, a table widget and a model that
// takes titles), and a tab page.
class GridScreen : public TQorvForm {
public:
    GridScreen()
    {
        setObjectName(QStringLiteral("FormGrids"));
        auto* l = new QVBoxLayout(this);
        grid = namedWidget<QorvGrid>(this, "DBGrid1");
        table = namedWidget<QTableWidget>(this, "DBGrid2", 0, 2);
        view = namedWidget<QTableView>(this, "DBGrid3");
        tabs = namedWidget<QTabWidget>(this, "Paginas");
        tabs->addTab(namedWidget<QWidget>(tabs, "TSDatos"), QStringLiteral("DATOS"));
        for (QWidget* w : std::initializer_list<QWidget*>{grid, table, view, tabs})
            l->addWidget(w);
        formCreated();
    }
    // The rows come, and with them the titles.
    void fill()
    {
        rows.setColumnCount(2);
        grid->setSourceModel(&rows);
        grid->setColumnTitles({QStringLiteral("CODIGO"), QStringLiteral("NOMBRE")});
        table->setHorizontalHeaderLabels({QStringLiteral("FECHA"), QStringLiteral("DOSIS")});
        fixed.setColumnCount(1);
        fixed.setHorizontalHeaderLabels({QStringLiteral("LOTE")});
        view->setModel(&fixed);
        QEvent shown(QEvent::Show);
        QCoreApplication::sendEvent(view, &shown);
        // The grids read their titles once they have them all.
        QCoreApplication::processEvents();
    }
    QStringList titles(QTableView* v) const
    {
        QStringList t;
        for (int c = 0; c < v->model()->columnCount(); ++c)
            t << v->model()->headerData(c, Qt::Horizontal).toString();
        return t;
    }
    QorvGrid* grid;
    QTableWidget* table;
    QTableView* view;
    QTabWidget* tabs;
    QStandardItemModel rows, fixed;
};

// In translation mode a grid's titles reach the language file when they
// come (after the screen was built) and a tab's title with the screen; in
// another language the file's texts show, whatever kind of grid holds them.
TEST_F(FormStringsFile, GridTitlesAndTabTitlesAreHarvestedAndShownTranslated)
{
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    setProgramArguments({QStringLiteral("-TODO")});
    const auto restore = qScopeGuard([] {
        setIdioma(0);
        setProgramArguments({});
    });
    Lenguaje()->setFormStringsCapture(true);
    {
        GridScreen screen;
        screen.fill();
    }
    Lenguaje()->setFormStringsCapture(false);
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng"))); // what the file holds
    const struct {
        const char* key;
        const char* spanish;
        const char* english;
    } cases[] = {
        {"FormGrids.DBGrid1.Columns", "CODIGO#NOMBRE#", "CODE#NAME#"},
        {"FormGrids.DBGrid2.Columns", "FECHA#DOSIS#", "DATE#DOSE#"},
        {"FormGrids.DBGrid3.Columns", "LOTE#", "LOT#"},
        {"FormGrids.TSDatos.Caption", "DATOS", "DATA"},
    };
    QStringList english;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(c.key)), 0).toStdString(), std::string(c.spanish));
        english << QLatin1String(c.key) + u'=' + QString::fromUtf8(c.spanish) + QStringLiteral("|||")
                + QString::fromUtf8(c.english) + QStringLiteral("||||||");
    }
    Lenguaje()->setEntries(english);
    setIdioma(3);
    GridScreen screen;
    screen.fill();
    EXPECT_EQ(screen.titles(screen.grid), (QStringList{QStringLiteral("CODE"), QStringLiteral("NAME")}));
    EXPECT_EQ(screen.titles(screen.table), (QStringList{QStringLiteral("DATE"), QStringLiteral("DOSE")}));
    EXPECT_EQ(screen.titles(screen.view), QStringList{QStringLiteral("LOT")});
    EXPECT_EQ(screen.tabs->tabText(0), QStringLiteral("DATA"));
    // Titles a grid is given again show translated again.
    screen.table->setHorizontalHeaderLabels({QStringLiteral("FECHA"), QStringLiteral("DOSIS")});
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.titles(screen.table), (QStringList{QStringLiteral("DATE"), QStringLiteral("DOSE")}));
    // Back in Spanish, the file's Spanish texts show.
    setIdioma(0);
    LoadFormStrings(&screen);
    EXPECT_EQ(screen.titles(screen.grid), (QStringList{QStringLiteral("CODIGO"), QStringLiteral("NOMBRE")}));
    EXPECT_EQ(screen.tabs->tabText(0), QStringLiteral("DATOS"));
}

} // namespace
} // namespace qorv
