// The lid and tape prints from the screens: the validation screen's
// "LISTADO ETIQUETA RESUMEN" previews the round lid, the applicator label
// first asks for the first free position on its 4 x 3 sheet only (cancel
// prints and records nothing), and the settings' test print of
// "Dosarion-e.000" shows its sample sheet.
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UiTestHelpers.h"
#include "data/LoadSaveTestSupport.h"
#include "labels/ui/LabelPositionDialog.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/LabelScreens.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace qorv::labels {
namespace {

class LidScreens : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        const int pac = paciente();
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        carga = guardar(r);
        saved = DM;
        DM = dm.get();
        registerLabelScreens(screens);
    }
    void TearDown() override
    {
        DM = saved;
        LoadSaveTest::TearDown();
    }
    int lopdRows()
    {
        return valor(
                   QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
            .toInt();
    }
    void open(const QString& name, const QVariantMap& args)
    {
        ScreenContext c;
        c.arguments = args;
        screens.open(name, c);
    }
    TDM* saved = nullptr;
    ScreenOpeners screens;
    int carga = 0;
};

TEST_F(LidScreens, ValidationEntryOnePreviewsTheRoundLid)
{
    QString shown;
    int pages = 0;
    test::whenModal([&](QWidget* modal) {
        shown = QString::fromLatin1(modal->metaObject()->className());
        if (auto* p = qobject_cast<LabelPreviewDialog*>(modal))
            pages = p->lblPagina->text().section(u'/', 1).trimmed().toInt();
        modal->close();
    });
    open(screenname::LabelLayoutOfLoad,
         {{QStringLiteral("idRecarga"), carga},
          {QStringLiteral("routine"), QStringLiteral("ImprimirEtiquetaTapaRedonda")},
          {QStringLiteral("preview"), true},
          {QStringLiteral("withLabelBlock"), false}});
    EXPECT_EQ(shown, QStringLiteral("qorv::labels::LabelPreviewDialog"));
    EXPECT_EQ(pages, 1);
}

TEST_F(LidScreens, ApplicatorAsksForThePositionOnTheFourByThreeSheetOnly)
{
    QStringList tabs;
    test::whenModal([&](QWidget* modal) {
        auto* dlg = qobject_cast<TDlgPrintEti*>(modal);
        ASSERT_TRUE(dlg) << modal->metaObject()->className();
        for (int i = 0; i < dlg->TiposEti->count(); ++i)
            if (dlg->TiposEti->isTabVisible(i))
                tabs << dlg->TiposEti->widget(i)->objectName();
        dlg->Cancelar->click();
    });
    open(screenname::LabelLayoutOfLoad,
         {{QStringLiteral("idRecarga"), carga},
          {QStringLiteral("routine"), QStringLiteral("ImprimirEtiquetaCintaApli")},
          {QStringLiteral("preview"), true}});
    EXPECT_EQ(tabs, QStringList{QStringLiteral("PEtiquetas4x3")});
    EXPECT_EQ(lopdRows(), 0);
}

TEST_F(LidScreens, TestPrintOfTheFrontAndBackSheet)
{
    QString shown;
    test::whenModal([&](QWidget* modal) {
        shown = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    open(screenname::LabelTest, {{QStringLiteral("template"), QStringLiteral("Dosarion-e.000")}});
    // No label printer is set: the preview (or the printer question) shows
    // the sample sheet; nothing of a load is printed or recorded.
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(lopdRows(), 0);
}

} // namespace
} // namespace qorv::labels
