/*
 * Checks the data module's calls for categories, medications, stock, prescriptions and emptying
 * the database. SetUp gives every test the same small master data, and each test adds the
 * patients, medications or stock rows it needs. The calls go through dm, and the results are read
 * from its return values, from in-memory tables it fills or by querying the database again.
 * Several tests depend on step order, because dm keeps state between calls, such as the selected
 * patient and the medication filter.
 */
#include "data/DataModule.h"
#include "data/Layouts.h"
#include "support/data/DataFixture.h"

#include <QSqlQueryModel>

#include <gtest/gtest.h>

using namespace qorv;

class DataCategories : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        // The base part runs first, since the lines after it already write through dm.
        DataModuleTest::SetUp();
        // The descriptions sort against the codes, ALBA (2) before ZARAGOZA (1), so a list ordered
        // by code can't pass for one ordered by description.
        dm->CategoriasAdd(1, QStringLiteral("ZARAGOZA RESIDENCIA"));
        dm->CategoriasAdd(2, QStringLiteral("ALBA PLANTA 2"));
        // The condition is on Codigo alone, so this must run before the insert below: that row
        // also has Codigo 1 and would be changed too. Category 2 keeps none of these values.
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("TabMaestras"),
                   {{QStringLiteral("NIF"), QStringLiteral("B1234")},
                    {QStringLiteral("Direccion"), QStringLiteral("C/ Mayor 1")},
                    {QStringLiteral("Franjas"), QStringLiteral("08:00-10:00--1|")},
                    {QStringLiteral("IGrufac"), 1}},
                   QStringLiteral("Codigo = :c"), {{QStringLiteral("c"), 1}});
        // Shares code 1 with a category but belongs to another CodTab. A category lookup, list or
        // deletion that forgot to restrict CodTab would pick it up and fail the tests below.
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 5},
                {QStringLiteral("Codigo"), 1},
                {QStringLiteral("Descripcion"), QStringLiteral("OTRA TABLA")}});
    }
};

TEST_F(DataCategories, NamesAttributesAndTheNextCode)
{
    // The next code is one past the highest in use: 2 + 1 = 3 for the categories. A table number
    // without rows, like 9, starts at 1.
    EXPECT_EQ(dm->MaxCategoria(0), 3);
    EXPECT_EQ(dm->MaxCategoria(9), 1);
    EXPECT_EQ(dm->DESCCategoria(QStringLiteral("2")), QStringLiteral("ALBA PLANTA 2"));
    // An unknown code gives empty text here, whereas getCategoriaName answers with a message that
    // can be shown. QString's comparison doesn't tell null from empty.
    EXPECT_EQ(dm->DESCCategoria(QStringLiteral("9")), QString());
    EXPECT_EQ(dm->getCategoriaName(1), QStringLiteral("ZARAGOZA RESIDENCIA"));
    EXPECT_EQ(dm->getCategoriaCIF(1), QStringLiteral("B1234"));
    EXPECT_EQ(dm->getCategoriaDIR(1), QStringLiteral("C/ Mayor 1"));
    EXPECT_EQ(dm->getCategoriaFranjas(1), QStringLiteral("08:00-10:00--1|"));
    EXPECT_EQ(dm->getCategoriaName(9), QStringLiteral("Categoria No Asignada  9")); // two blanks before the code
}

TEST_F(DataCategories, ComboListsInTheirOrder)
{
    const QList<TCodigos> cats = dm->Categorias_Carga();
    ASSERT_EQ(cats.size(), 2);
    EXPECT_EQ(cats[0].CODIGO, 2); // by description
    const QList<TCodigos> all = dm->Categorias_Carga_TODAS();
    ASSERT_EQ(all.size(), 3);
    // The full list puts an entry with code 0 ahead of the two stored categories, hence three
    // entries.
    EXPECT_EQ(all[0].CODIGO, 0);
    EXPECT_EQ(all[0].DESCRIPCION, QStringLiteral("SIN CATEGORIA ASIGNADA"));
    // Only category 1 has IGrufac set, so it alone is listed.
    ASSERT_EQ(dm->AgruFac_Carga().size(), 1);
    EXPECT_EQ(dm->AgruFac_Carga()[0].CODIGO, 1);
    EXPECT_TRUE(dm->AgruEsp_Carga().isEmpty());
}

TEST_F(DataCategories, UseDeletionAndRelatedPatients)
{
    // Asked before the patient exists, so the later true can only come from that patient's
    // CodCategoria.
    EXPECT_FALSE(dm->CategoriaIsUsed(2));
    const int p = addPatient(
        QStringLiteral("A"),
        {{QStringLiteral("CodCategoria"), 2}, {QStringLiteral("CodRelPaci"), QStringLiteral("REL-1")}});
    EXPECT_TRUE(dm->CategoriaIsUsed(2));
    EXPECT_EQ(dm->getCodRelPaci(p), QStringLiteral("REL-1"));
    EXPECT_EQ(dm->getCodRelPaci(999), QString());
    // The deletion doesn't stop at categories in use: 2 goes although a patient still refers to
    // it.
    dm->CategoriasDeleteAll();
    EXPECT_EQ(count(QStringLiteral("TabMaestras")), 1); // other tables' rows stay
    dm->PacientesDeleteAll();
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
}

TEST_F(DataCategories, MedicationNames)
{
    addMedication(10, QStringLiteral("SINTROM"), QStringLiteral("4 MG"));
    addMedication(11, QStringLiteral("OMEPRAZOL"), QStringLiteral("20"),
                  {{QStringLiteral("DescUsuario"), QStringLiteral("OME 20")}, {QStringLiteral("IPrinActiv"), 1}});
    EXPECT_EQ(dm->GetMedicamentoByRef(10), QStringLiteral("SINTROM 4 MG"));
    // DescUsuario, when filled, replaces the name and presentation that are otherwise joined by a
    // blank.
    EXPECT_EQ(dm->GetMedicamentoByRef(11), QStringLiteral("OME 20"));
    EXPECT_EQ(dm->GetMedicamentoByRef(12), QStringLiteral("El medicamento con la referencia12 no Existe"));
    EXPECT_TRUE(dm->EsMedicamentoPinActiv(QStringLiteral("11")));
    EXPECT_FALSE(dm->EsMedicamentoPinActiv(QStringLiteral("10")));
    // A reference that isn't a number gives false rather than an error.
    EXPECT_FALSE(dm->EsMedicamentoPinActiv(QStringLiteral("x")));
}

TEST_F(DataCategories, StockOfACategorysActivePatients)
{
    addMedication(10, QStringLiteral("SINTROM"), QStringLiteral("4 MG"));
    addMedication(11, QStringLiteral("ACENOCUMAROL"), QStringLiteral("4 MG EFG"));
    const int a = addPatient(
        QStringLiteral("ANA"),
        {{QStringLiteral("CodCategoria"), 1}, {QStringLiteral("refPaciente"), QStringLiteral("R1")}});
    // An inactive patient of the same category. Her stock row below must not be loaded, so three
    // inserted rows give two.
    const int b = addPatient(QStringLiteral("BEA"),
                             {{QStringLiteral("CodCategoria"), 1}, {QStringLiteral("Iactivo"), 0}});
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), a},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("IdMedicamentoReal"), 10},
            {QStringLiteral("CantidadRestante"), 5},
            {QStringLiteral("Lote"), QStringLiteral("L1")},
            {QStringLiteral("Caducidad"), QDate(2026, 1, 31)}});
    // The medication really held (11) differs from the one in idMedicamento (10), and lot and
    // expiry are left out.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), a},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("IdMedicamentoReal"), 11},
            {QStringLiteral("CantidadRestante"), 2.5}});
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), b}, {QStringLiteral("idMedicamento"), 10}});
    MemTable stock;
    CreateStockCDS(stock);
    dm->CargaInventarioStock(stock, 1);
    ASSERT_EQ(stock.rowCount(), 2);
    EXPECT_EQ(stock.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("10 SINTROM 4 MG"));
    EXPECT_EQ(stock.value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R1"));
    EXPECT_EQ(stock.value(0, QStringLiteral("caducidad")).toDateTime().date(), QDate(2026, 1, 31));
    // With a differing real medication the text is the first code, the real one's name and
    // presentation, a dash, then the real code and name with a trailing blank.
    EXPECT_EQ(stock.value(1, QStringLiteral("medicamento")).toString(),
              QStringLiteral("10 ACENOCUMAROL 4 MG EFG-11 ACENOCUMAROL "));
    // 5 + 2.5: fractions of a unit are kept.
    EXPECT_DOUBLE_EQ(stock.sum(QStringLiteral("cantidad")), 7.5);
    MemTable none;
    CreateStockCDS(none);
    dm->CargaInventarioStock(none, 2);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(DataCategories, QueryRowsIntoInMemoryTables)
{
    addPatient(QStringLiteral("A"), {{QStringLiteral("FechaAlta"), QDate(2024, 1, 2)}});
    MemTable t = dm->LoadDataIntoClientDataset(QStringLiteral("SELECT idPaciente, Nombre, FechaAlta FROM Paciente"));
    ASSERT_EQ(t.rowCount(), 1);
    // RowState isn't in the SELECT; the loader adds it, with 0 for a row just read.
    EXPECT_EQ(t.value(0, QStringLiteral("RowState")).toInt(), 0);
    EXPECT_EQ(t.field(t.fieldIndex(QStringLiteral("FechaAlta"))).type, FieldType::DateTime);
    // Column names are found whatever their case.
    EXPECT_EQ(t.value(0, QStringLiteral("fechaalta")).toDateTime().date(), QDate(2024, 1, 2));
}

TEST_F(DataCategories, MedicationListFollowsTheFilterAndOlderOperations)
{
    dm->MedicamentosAdd(10, QStringLiteral("ASPIRINA"), QStringLiteral("500 MG"), 20, 2.5, true, 1);
    dm->MedicamentosAdd(11, QStringLiteral("PARACETAMOL"), QStringLiteral("1 G"), 40, 1.8, false, 0);
    dm->MedicamentosAdd(11, QStringLiteral("PARACETAMOL"), QStringLiteral("650 MG"), 40, 1.8, false, 0); // edits
    EXPECT_EQ(dm->MedicamentosCuenta(), 2);
    EXPECT_EQ(dm->GetMedicamentoByRef(11), QStringLiteral("PARACETAMOL 650 MG"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Definido FROM Medicamento WHERE idMedicamento = 10")).toInt(), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Definido FROM Medicamento WHERE idMedicamento = 11")).toInt(), 0);

    // "asp" finds ASPIRINA, so case doesn't matter; "500" finds nothing, so the presentation isn't
    // searched. Both conditions must hold: "para" matches 11, but its Definido is 0, so the last
    // case lists none.
    struct Case {
        const char* filtro;
        bool manuales;
        int listed;
    } cases[] = {{"", false, 2}, {"asp", false, 1}, {"500", false, 0}, {"", true, 1}, {"para", true, 0}};
    for (const Case& c : cases) {
        dm->FiltroMedicamentos = QString::fromLatin1(c.filtro);
        dm->SoloMedicamentosManuales = c.manuales;
        EXPECT_EQ(int(dm->Medicamentos().size()), c.listed) << c.filtro << c.manuales;
    }
    dm->MedicamentoUpd(11, 30, true);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Unidades FROM Medicamento WHERE idMedicamento = 11")).toInt(), 30);

    // RecetaAppend has no patient argument: it uses the one selected in dm, and throws while there
    // is none.
    EXPECT_THROW(dm->RecetaAppend(10, QDate(2024, 5, 1), QStringLiteral("DR. PEREZ"), 2.5),
                 DatabaseError); // no patient
    const int p = addPatient(QStringLiteral("ANA"));
    dm->Paciente_SelByID(QString::number(p));
    const int receta = dm->RecetaAppend(10, QDate(2024, 5, 1), QStringLiteral("DR. PEREZ"), 2.5);
    // The caller owns the returned model, so the pointer frees it.
    std::unique_ptr<QSqlQueryModel> recetas(dm->queryModel(DataQuery::QrMaestrosRecetas));
    EXPECT_EQ(recetas->rowCount(), 1);
    dm->RecetaDelete(receta);
    // The last case's filter is still set and would list nothing, yet the count gives 1:
    // MedicamentosCuenta ignores the filter.
    dm->MedicamentosDelete(10);
    EXPECT_EQ(dm->MedicamentosCuenta(), 1);
}

TEST_F(DataCategories, EmptyingTheDatabaseLeavesCatalogueAndSettings)
{
    addMedication(10, QStringLiteral("ASPIRINA"), QString());
    const int p = addPatient(QStringLiteral("ANA"));
    const int load = addLoad(p);
    insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), load}});
    insert(QStringLiteral("SPD"), {{QStringLiteral("idPaciente"), p}});
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), p}});
    insert(QStringLiteral("Receta"), {{QStringLiteral("idPaciente"), p}});
    addUser(QStringLiteral("M"), QStringLiteral("m"), 1);
    // Selected on purpose, so that the 0 at the end shows that emptying also clears the selection.
    dm->Paciente_SelByID(QString::number(p));
    dm->DB_Empty();
    for (const char* t : {"Receta", "Recarga", "RecargaLinea", "SPD", "Inventario", "Paciente", "Usuario"})
        EXPECT_EQ(count(QString::fromLatin1(t)), 0) << t;
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 1);
    EXPECT_EQ(count(QStringLiteral("CONF")), 1);
    EXPECT_EQ(dm->idPacienteActivo(), 0);
}
