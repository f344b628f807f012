/*
 * Checks how a label print is routed from the country, take, mode, load type, template and design
 * id to the layout routines to call, or to a summary, a refusal or nothing. The table test fills a
 * set of facts for each case, passes it to chooseLayout() and compares the kind of the answer and
 * its routine names. Further tests cover the flags carried by a call, the choice between two
 * templates, the code cut from a stored design's name and the list of templates offered. They work
 * on plain values, and the list is asked for with a null first argument, so no database is needed.
 */
#include "labels/LabelDispatch.h"

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

using K = LayoutChoice::Kind;

// Joins the names in call order, so a swapped, missing or extra call changes the text. A choice
// without calls gives an empty string, which is what the table's "" stands for.
QString routines(const LayoutChoice& c)
{
    QStringList r;
    for (const LayoutCall& call : c.calls)
        r << call.routine;
    return r.join(u',');
}

TEST(ChooseLayout, DispatchTable)
{
    // A design of -1 marks the cases without a stored design; those with one carry its id, here 7.
    const struct {
        const char* pais;
        int toma;
        bool todo;
        int tipoCarga;
        const char* plantilla;
        int design;
        K kind;
        const char* routines;
    } cases[] = {
        // The U.S.A. print their label and card list whatever the rest says.
        {"9", 0, false, 1, "Dosarion-m.003", -1, K::Print, "ImprimirEtiquetasUSA,ImprimirListadoUSA"},
        {"9", 2, true, 0, "Dosarion-e.001", -1, K::Print, "ImprimirEtiquetasUSA,ImprimirListadoUSA"},
        // A single-take load ignores the template.
        {"0", 3, false, 1, "Dosarion-m.003", -1, K::Print, "ImprimirEtiquetaA4Redonda"},
        {"0", 3, true, 0, "Dosarion-m.003", -1, K::Print, "ImprimirEtiquetaBDinamica"},
        // Fixed templates print the same under both load types.
        {"0", 0, false, 1, "Dosarion-m.000", -1, K::Print, "ImprimirEtiquetas"},
        {"0", 0, false, 0, "Dosarion-m.001", -1, K::Print, "ImprimirEtiquetas002"},
        {"0", 0, false, 0, "Dosarion-m.002", -1, K::Print, "ImprimirEtiquetas003"},
        {"0", 0, false, 1, "Dosarion-m.003", -1, K::Print, "ImprimirEtiquetas004"},
        {"1", 0, false, 0, "Dosarion-m.005 (1)", -1, K::Print, "ImprimirEtiquetasPrototipo5"},
        {"0", 0, false, 1, "Dosarion-m.005 (2)", -1, K::Print, "ImprimirEtiquetasPrototipo4"},
        {"0", 0, false, 1, "Dosarion-m.005 (3)", -1, K::Print, "ImprimirEtiquetasM005_3"},
        {"3", 0, false, 0, "Dosarion-UK", -1, K::Print, "ImprimirEtiquetasUK"},
        // Front-and-back layouts only under the manual load type.
        {"0", 0, false, 1, "Dosarion-e.000", -1, K::Print, "ImprimirEtiquetasDosarionm1"},
        {"0", 0, false, 1, "Dosarion-e.001", -1, K::Print, "ImprimirEtiquetasDosarionm1"},
        {"0", 0, false, 0, "Dosarion-e.001", -1, K::Refuse, ""},
        {"0", 0, false, 1, "Dosarion-e.002", -1, K::Print, "ImprimirEtiquetasE002"},
        {"0", 0, false, 0, "Dosarion-e.002", -1, K::Refuse, ""},
        // The lid label of the automatic load type; nothing under manual.
        {"0", 0, false, 0, "Dosarion-t.001", -1, K::Print, "ImprimirEtiquetaTapaRedonda"},
        {"0", 0, false, 1, "Dosarion-t.001", -1, K::Nothing, ""},
        {"0", 0, false, 1, "Completo", -1, K::Summary, ""},
        {"0", 0, false, 0, "Completo", -1, K::Summary, ""},
        // Stored designs: manual prints them, automatic refuses them.
        {"0", 0, false, 1, "ETQ1 -- My design", 7, K::Print, "ImprimirEtiquetaDinamica"},
        {"0", 0, false, 0, "ETQ1 -- My design", 7, K::Refuse, ""},
        // Codes that match nothing, letter case included.
        {"0", 0, false, 1, "dosarion-m.003", -1, K::Nothing, ""},
        {"0", 0, false, 0, "dosarion-m.003", -1, K::Refuse, ""},
        {"0", 0, false, 1, "", -1, K::Nothing, ""},
    };
    for (const auto& c : cases) {
        // New facts for each case, so that nothing carries over from the one before.
        DispatchFacts f;
        f.pais = QLatin1String(c.pais);
        f.toma = c.toma;
        f.modoTodo = c.todo;
        f.tipoCarga = c.tipoCarga;
        f.plantilla = QLatin1String(c.plantilla);
        f.designId = c.design;
        const LayoutChoice got = chooseLayout(f);
        // Names the case in a failure message. The load type is not part of the text, so the two
        // Dosarion-e.001 cases read alike.
        SCOPED_TRACE(std::string(c.pais) + " " + std::to_string(c.toma) + " " + c.plantilla);
        // Summary, refusal and nothing all come with an empty routine list, so only the kind tells
        // them apart.
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(routines(got), QLatin1String(c.routines));
    }
}

TEST(ChooseLayout, CallFlags)
{
    DispatchFacts f;
    f.tipoCarga = 0;
    f.plantilla = QStringLiteral("Dosarion-t.001");
    const LayoutChoice lid = chooseLayout(f);
    // Has to stop the test on failure, since the lines below index the first call.
    ASSERT_EQ(lid.calls.size(), 1u);
    EXPECT_FALSE(lid.calls[0].preview);
    EXPECT_FALSE(lid.calls[0].withLabelBlock);
    // The same facts are used again: only the load type, template and design id change, and the
    // other fields keep their defaults.
    f.tipoCarga = 1;
    f.plantilla = QStringLiteral("ETQ1 -- x");
    f.designId = 7;
    const LayoutChoice design = chooseLayout(f);
    ASSERT_EQ(design.calls.size(), 1u);
    // The id has to reach the call unchanged, since the routine name is the same for stored
    // designs in general.
    EXPECT_EQ(design.calls[0].designId, 7);
    EXPECT_FALSE(design.calls[0].preview);
}

TEST(ChooseLayout, TemplateResolutionAndDesignCodes)
{
    // The patient's template wins when it is not empty.
    EXPECT_EQ(resolveTemplate(QStringLiteral("Dosarion-m.003"), QStringLiteral("Dosarion-UK")),
              QStringLiteral("Dosarion-UK"));
    // An empty patient's template falls back to the first argument.
    EXPECT_EQ(resolveTemplate(QStringLiteral("Dosarion-m.003"), QString()), QStringLiteral("Dosarion-m.003"));
    // The cut is at the first " -- ", so a design name that contains the mark itself still gives
    // ETQ1 and not "ETQ1 -- Label".
    EXPECT_EQ(designCode(QStringLiteral("ETQ1 -- Label -- two")), QStringLiteral("ETQ1"));
    // Without the mark the code is empty, so a fixed template does not pass for a stored design.
    EXPECT_EQ(designCode(QStringLiteral("Dosarion-m.003")), QString());
}

TEST(ChooseLayout, TemplateList)
{
    // The whole list is compared, so the order counts too: Dosarion-e.001 stands between m.001 and
    // m.002. Dosarion-e.000 and Dosarion-t.001 are not offered here, although chooseLayout() knows
    // them.
    const QStringList normal = ListaPlantillasEtiquetas(nullptr, false);
    EXPECT_EQ(normal,
              (QStringList{QStringLiteral("Dosarion-m.000"), QStringLiteral("Dosarion-m.001"),
                           QStringLiteral("Dosarion-e.001"), QStringLiteral("Dosarion-m.002"),
                           QStringLiteral("Dosarion-m.003"), QStringLiteral("Dosarion-e.002"),
                           QStringLiteral("Dosarion-m.005 (1)"), QStringLiteral("Dosarion-m.005 (2)"),
                           QStringLiteral("Dosarion-m.005 (3)"), QStringLiteral("Dosarion-UK")}));
    const QStringList todo = ListaPlantillasEtiquetas(nullptr, true);
    // Index 9 is where Dosarion-UK stands in the normal list; here "Completo" takes that place and
    // Dosarion-UK moves behind it.
    EXPECT_EQ(todo.indexOf(QStringLiteral("Completo")), 9);
    EXPECT_EQ(todo.last(), QStringLiteral("Dosarion-UK"));
}

} // namespace
} // namespace qorv::labels
