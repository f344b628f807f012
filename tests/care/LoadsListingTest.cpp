/*
 * Seeds a database with users, patients and loads, then checks what LoadsListing makes of them:
 * which loads a LoadsFilter lets through, in what order, at which row, and with which column
 * values. The listing tests share one path: insert rows through the fixture, build a listing over
 * the main database, give it a filter and sometimes a sort, then compare the rows read by index
 * with positions looked up and rows walked. The filter is set before anything is read. The last
 * two tests check free functions instead, one turning scanned or typed text into a load key, the
 * other choosing how a load may be deleted.
 */
#include "care/LoadsListing.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "rules/BlisterCode.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Holds the rows the listing tests start from: two users, one category and two patients. The
// patients differ in reference, name and category (only ana has one), so a filter on any of these
// tells them apart. Loads are left to the tests, as each needs its own dates.
class LoadsListingTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        // Runs before any row is added, since the add helpers used below come with the base
        // fixture, as does the dm that the tests query.
        DataModuleTest::SetUp();
        // The order of these two calls matters: the recorded rows further down hold idUsuario 1
        // for the preparer and IdValidador 2 for the validator. Adding another user before them
        // would shift those numbers. The lower-case second argument is the text the listing shows
        // as Preparador and Validador.
        preparer = addUser(QStringLiteral("Ana"), QStringLiteral("ana"), 1);
        validator = addUser(QStringLiteral("Luis"), QStringLiteral("luis"), 1);
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), 7},
                {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA")}});
        // Added first, so this patient gets id 1 and juan gets id 2. Those ids are written into
        // the recorded rows, both as idPaciente and inside blister numbers such as B2-1, so a
        // patient added earlier or a swap of the two would break that comparison.
        ana = addPatient(QStringLiteral("ANA MARIA LOPEZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R1")}, {QStringLiteral("CodCategoria"), 7}});
        juan = addPatient(QStringLiteral("JUAN LORCA"), {{QStringLiteral("refPaciente"), QStringLiteral("R2")}});
    }

    // Adds one load for a patient and returns the id that tests compare with idRecarga. The
    // blister number is built from patient and reference, so patient 2 with reference 1 gives
    // B2-1, which lets a test rebuild the number instead of storing it. With nothing in more, the
    // load has a preparer but no delivery date, return date or validator.
    int load(int idPaciente, int ref, const QDateTime& realizado, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("refRecarga"), ref},
                      {QStringLiteral("BFRefRecarga"), QStringLiteral("B%1-%2").arg(idPaciente).arg(ref)},
                      {QStringLiteral("FechaRealizado"), realizado},
                      {QStringLiteral("idUsuario"), preparer}};
        // Copied last because insert replaces the value of a key already there. This is how a test
        // swaps the default idUsuario for another user; filling the defaults after this loop would
        // undo such a change.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return addLoad(idPaciente, v);
    }

    // Reads the rows by index from 0 up and keeps their order, so comparing the result with a list
    // checks which loads are listed, their order, and that there are no extra or repeated ones.
    QList<int> ids(LoadsListing& l)
    {
        QList<int> out;
        for (int i = 0; i < l.rowCount(); ++i)
            out << l.row(i).value(QStringLiteral("idRecarga")).toInt();
        return out;
    }

    // These are 0 until SetUp fills them. GoogleTest builds a new fixture object for each test, so
    // ids do not carry over from one test to the next.
    int preparer = 0, validator = 0, ana = 0, juan = 0;
};

// Puts six loads in and around one period, then changes one thing about the filter per case.
// Because whole lists are compared, a load that should be left out is checked simply by not being
// in the expected list.
TEST_F(LoadsListingTest, EachFilterSelectsItsLoads)
{
    const QDate hasta(2025, 6, 30);
    // The last minute of the closing day has to be listed, so the end of the period covers that
    // whole day and not just its midnight. This load is inserted first but dated last, and it is
    // expected last: the order without a sort follows FechaRealizado, not the order of insertion.
    const int lastMinute = load(ana, 1, QDateTime(hasta, QTime(23, 59)));
    // One minute after the load above, at 00:00 on 1 July, and already outside the period.
    // Together the two pin the upper bound to the midnight between them.
    const int nextDay = load(ana, 2, QDateTime(hasta.addDays(1), QTime(0, 0)));
    // Has a delivery date and no return date, which is what puts it under situation 2.
    const int delivered = load(
        juan, 1, QDateTime(QDate(2025, 6, 1), QTime(10, 0)),
        {{QStringLiteral("FechaEntrega"), QDate(2025, 6, 2)}, {QStringLiteral("IdValidador"), validator}});
    // Has both dates and is expected under situation 3 but not under 2: once a load is returned it
    // no longer counts as delivered.
    const int returned = load(
        juan, 2, QDateTime(QDate(2025, 6, 3), QTime(10, 0)),
        {{QStringLiteral("FechaEntrega"), QDate(2025, 6, 4)}, {QStringLiteral("FechaRetornado"), QDate(2025, 6, 10)}});
    // Dated 5 June, well inside the period, so Estado 9 is the one thing that keeps it out of the
    // unfiltered case.
    const int closedDay = load(juan, 3, QDateTime(QDate(2025, 6, 5), QTime(10, 0)), {{QStringLiteral("Estado"), 9}});
    // Falls one day before the start of the period, which is 1 June 2024 as checked below. It
    // belongs to ana, so it would also turn up in the name and category cases if the lower bound
    // were not applied there.
    const int tooOld = load(ana, 3, QDateTime(QDate(2024, 5, 31), QTime(12, 0)));
    // These ids are not used in any expected list, so the macro keeps the compiler from warning
    // about them. The loads themselves must stay: they are the ones the filters have to leave out.
    Q_UNUSED(nextDay);
    Q_UNUSED(closedDay);
    Q_UNUSED(tooOld);

    // The members are filled by position, so reordering or inserting members in LoadsFilter
    // changes what these values mean. Apart from the two dates, the values narrow nothing, as the
    // first case shows by listing every open load of the period.
    const LoadsFilter base{defaultLoadsFrom(hasta), hasta, std::nullopt, 0, {}, false, {}};
    // Pins the default start: for an end of 30 June 2025 it is 1 June 2024, the first day of the
    // same month a year earlier. The tooOld load above depends on this date.
    EXPECT_EQ(base.desde, QDate(2024, 6, 1));
    struct Case {
        const char* what;
        LoadsFilter filter;
        QList<int> expected;
    };
    // Works on a copy of base, so a change made for one case cannot leak into another. The
    // parameter is generic because each lambda passed in has its own type.
    const auto with = [&](auto change) {
        LoadsFilter f = base;
        change(f);
        return f;
    };
    // Each expected list follows from the loads above. The blister case builds B2-1, juan's first
    // load. Situation 1 leaves just the load with neither date. Category 7 leaves one load as
    // well: ana has three, but two lie outside the period, and juan has no category.
    const Case cases[] = {
        {"period: 23:59 of FECHA HASTA in, midnight after out, closed days never",
         base,
         {delivered, returned, lastMinute}},
        {"reference", with([](LoadsFilter& f) { f.paciente = QStringLiteral("R2"); }), {delivered, returned}},
        {"unknown reference lists nothing", with([](LoadsFilter& f) { f.paciente = QStringLiteral("R9"); }), {}},
        {"two words of a name, in order",
         with([](LoadsFilter& f) {
             // Matches ANA MARIA LOPEZ although MARIA stands between the two words and LO is just
             // the start of the last one. LO also starts LORCA, but JUAN LORCA does not contain
             // ANA, so juan's loads stay out.
             f.paciente = QStringLiteral("ANA LO");
             f.porNombre = true;
         }),
         {lastMinute}},
        {"words out of order find nothing",
         with([](LoadsFilter& f) {
             // The same patient's words turned round. An empty result shows that the order of the
             // words counts, not merely their presence.
             f.paciente = QStringLiteral("LOPEZ ANA");
             f.porNombre = true;
         }),
         {}},
        {"blister number", with([&](LoadsFilter& f) { f.recarga = QStringLiteral("B%1-1").arg(juan); }), {delivered}},
        {"prepared", with([](LoadsFilter& f) { f.situacion = 1; }), {lastMinute}},
        {"delivered", with([](LoadsFilter& f) { f.situacion = 2; }), {delivered}},
        {"returned", with([](LoadsFilter& f) { f.situacion = 3; }), {returned}},
        {"category", with([](LoadsFilter& f) { f.categoria = 7; }), {lastMinute}},
    };
    // Builds a new listing per case, so rows or counts read under one filter cannot hide a mistake
    // in the next. The text in what is printed on failure and tells which case broke.
    for (const Case& c : cases) {
        LoadsListing l(dm->mainDb());
        l.setFilter(c.filter);
        EXPECT_EQ(ids(l), c.expected) << c.what;
    }
}

// Checks that the ways of asking agree: rows read by index, the position of a load and the full
// walk must describe the same set under each filter and sort. One load points to a patient that
// does not exist and must be left out by all of them. The cases run first with few loads, then
// some run again with many.
TEST_F(LoadsListingTest, AnyFilterAndSortListsAndCountsOnlyLoadsOfPatientsThatExist)
{
    // The loads are made one minute apart, at 10:00, 10:01, 10:02 and 10:03, so order by date and
    // order of creation are the same. The orphan is the latest, and would show up as an extra last
    // row if it were listed.
    const QDateTime day(QDate(2025, 6, 1), QTime(10, 0));
    // Two patients of one reference: the reference names the later one.
    const int twin = addPatient(
        QStringLiteral("ANA MARIA LOPEZ"),
        {{QStringLiteral("refPaciente"), QStringLiteral("R1")}, {QStringLiteral("CodCategoria"), 7}});
    const int ofAna = load(ana, 1, day);
    // The only one of the three listed loads with a validator, which is what moves it to the end
    // when sorting by validator.
    const int ofTwin = load(twin, 1, day.addSecs(60), {{QStringLiteral("IdValidador"), validator}});
    const int ofJuan = load(juan, 1, day.addSecs(120));
    // A load whose patient is gone (written by another program).
    const int orphan = load(ana, 2, day.addSecs(180));
    // The load is first made for a real patient and then moved to id 999, which none of the
    // patients added here has. It keeps a date inside the period, so the filter on dates does not
    // explain its absence.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET idPaciente = 999 WHERE idRecarga = :id"),
             {{QStringLiteral("id"), orphan}});

    const LoadsFilter base{QDate(2025, 1, 1), QDate(2025, 12, 31), std::nullopt, 0, {}, false, {}};
    struct Case {
        const char* what;
        LoadsFilter filter;
        const char* sort;
        QList<int> expected;
    };
    const auto with = [&](auto change) {
        LoadsFilter f = base;
        change(f);
        return f;
    };
    // ANA is found in the names of both ana and twin but not in JUAN LORCA. It is kept apart
    // because two cases use it with different sorts.
    const LoadsFilter byName = with([](LoadsFilter& f) {
        f.paciente = QStringLiteral("ANA");
        f.porNombre = true;
    });
    // Several sorts here meet equal values: the two names are identical, and the three loads share
    // one preparer. The expected order is then that of creation. By validator, the two loads
    // without one come first and ofTwin last. Reference R1 yields just the later patient's load,
    // while name and category find the loads of both patients.
    const Case cases[] = {
        {"no filter", base, "FechaRealizado", {ofAna, ofTwin, ofJuan}},
        {"reference: the later patient of it",
         with([](LoadsFilter& f) { f.paciente = QStringLiteral("R1"); }),
         "FechaRealizado",
         {ofTwin}},
        {"name", byName, "FechaRealizado", {ofAna, ofTwin}},
        {"name sorted by name", byName, "Nombre", {ofAna, ofTwin}},
        {"category", with([](LoadsFilter& f) { f.categoria = 7; }), "FechaRealizado", {ofAna, ofTwin}},
        {"sorted by reference", base, "RefPaciente", {ofAna, ofTwin, ofJuan}},
        {"sorted by preparer", base, "Preparador", {ofAna, ofTwin, ofJuan}},
        {"sorted by validator", base, "Validador", {ofAna, ofJuan, ofTwin}},
    };
    for (const Case& c : cases) {
        LoadsListing l(dm->mainDb());
        l.setFilter(c.filter);
        // Passing false asks for ascending order. A refused field ends the test here, since the
        // checks that follow would otherwise run against a different order.
        ASSERT_TRUE(l.setSort(QLatin1String(c.sort), false)) << c.what;
        EXPECT_EQ(ids(l), c.expected) << c.what;
        // A load that is not in the listing has position -1, whatever the filter or sort.
        EXPECT_EQ(l.rowOfLoad(orphan), -1) << c.what;
        // last() must not be called on an empty list, hence the guard. Positions count from 0, so
        // with three expected loads the last one is at row 2.
        if (!c.expected.isEmpty())
            EXPECT_EQ(l.rowOfLoad(c.expected.last()), int(c.expected.size()) - 1) << c.what;
        // Counts through the walk instead of by index, so an orphan left out of the rows but still
        // visited here would be noticed.
        int walked = 0;
        l.forEachRow([&](const QVariantMap&) { ++walked; });
        EXPECT_EQ(walked, int(c.expected.size())) << c.what;
    }

    // Many loads pass the same filters: the pages are read in order from
    // the period, to the same rows.
    const int many = LoadsListing::kPatientsFirstRows + 100;
    // Adds the loads in a single statement: the recursive query counts i from 1 to many and each
    // number becomes a row. References start at 101, clear of the twin's existing reference 1.
    // They are dated one day before the others, so in ascending date order they fill rows 0 to
    // many - 1 and the loads made earlier follow from row many on.
    runQuery(dm->mainDb(),
             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :many)"
                            " INSERT INTO Recarga (refRecarga, idPaciente, BFRefRecarga, FechaRealizado, idUsuario)"
                            " SELECT 100 + i, :twin, 'M' || i, :realizado, :preparer FROM n"),
             {{QStringLiteral("many"), many},
              {QStringLiteral("twin"), twin},
              {QStringLiteral("preparer"), preparer},
              {QStringLiteral("realizado"), day.addDays(-1)}});
    for (const Case& c : cases) {
        // The new loads belong to twin, so they pass just those filters that already let ofTwin
        // through. Sorts other than by date are skipped because the new rows would not necessarily
        // come before the old ones. That leaves four cases: no filter, reference, name and
        // category.
        if (QLatin1String(c.sort) != QLatin1String("FechaRealizado") || !c.expected.contains(ofTwin))
            continue;
        // No sort is set this time: the checks below rely on a new listing already being in
        // ascending order of FechaRealizado.
        LoadsListing l(dm->mainDb());
        l.setFilter(c.filter);
        // Stops the test if the count is off, because the loop below takes many as the first row
        // of the earlier loads. For reference R1, for example, the count is many + 1 and the tail
        // holds just ofTwin.
        ASSERT_EQ(l.rowCount(), many + int(c.expected.size())) << c.what;
        QList<int> tail;
        for (int i = many; i < l.rowCount(); ++i)
            tail << l.row(i).value(QStringLiteral("idRecarga")).toInt();
        EXPECT_EQ(tail, c.expected) << c.what;
        EXPECT_EQ(l.rowOfLoad(orphan), -1) << c.what;
        // Looks up a load that sits behind all the added ones, so its position has to take more
        // than kPatientsFirstRows rows before it into account.
        EXPECT_EQ(l.rowOfLoad(c.expected.last()), l.rowCount() - 1) << c.what;
        int walked = 0;
        l.forEachRow([&](const QVariantMap&) { ++walked; });
        EXPECT_EQ(walked, l.rowCount()) << c.what;
    }
}

// Follows one load that has been delivered, returned and validated, and whose preparer no longer
// exists, through to the columns the listing works out for it.
TEST_F(LoadsListingTest, RowsCarrySituationPreparerAndValidator)
{
    // A user made just for this test, so that deleting it leaves the fixture's preparer alone.
    const int gone = addUser(QStringLiteral("Old"), QStringLiteral("old"), 1);
    const int id = load(juan, 1, QDateTime(QDate(2025, 6, 1), QTime(10, 0)),
                        {{QStringLiteral("FechaEntrega"), QDate(2025, 6, 2)},
                         {QStringLiteral("FechaRetornado"), QDate(2025, 6, 9)},
                         {QStringLiteral("IdValidador"), validator},
                         {QStringLiteral("idUsuario"), gone},
                         {QStringLiteral("LEntrega"), 1}});
    // Deleted after the load is stored, which leaves the load with an idUsuario that matches no
    // user.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Usuario WHERE idUsuario = :u"), {{QStringLiteral("u"), gone}});
    LoadsListing l(dm->mainDb());
    l.setFilter({QDate(2025, 1, 1), QDate(2025, 12, 31), std::nullopt, 0, {}, false, {}});
    ASSERT_EQ(l.rowCount(), 1); // the preparer was deleted: the load stays listed
    const QVariantMap r = l.row(0);
    EXPECT_EQ(r.value(QStringLiteral("idRecarga")).toInt(), id);
    // In Qt a null string equals an empty one, so this accepts either. Which of the two the column
    // really holds is pinned by the test of all columns below.
    EXPECT_EQ(r.value(QStringLiteral("Preparador")).toString(), QString());
    EXPECT_EQ(r.value(QStringLiteral("Validador")).toString(), QStringLiteral("luis"));
    EXPECT_EQ(r.value(QStringLiteral("CodEntrega")).toInt(), 3); // delivered and returned: returned
    // Compared with the shared text functions and not with literals, so the listing is held to the
    // same wording as SitEntregaText and DescLEntrega give for these codes.
    EXPECT_EQ(r.value(QStringLiteral("SitEntrega")).toString(), SitEntregaText(SitRetornado));
    EXPECT_EQ(r.value(QStringLiteral("DescLentrega")).toString(), DescLEntrega(1));
    EXPECT_EQ(r.value(QStringLiteral("RefPaciente")).toString(), QStringLiteral("R2"));
}

// Every column of the rows, with the type it is held as, under each way a
// page is read (few loads picked from their patients, many read in order)
// and a sort by the situation: recorded from the listing as it was when
// every column came from the database, kept as it is.
TEST_F(LoadsListingTest, RowsKeepEveryColumnAndItsTypeWhicheverWayThePageIsRead)
{
    // The five loads are a day apart, from 1 to 5 June. They get ids 1 to 5 in the order they are
    // made here, and the recorded rows contain those ids, so new loads belong after the existing
    // ones.
    const QDateTime at(QDate(2025, 6, 1), QTime(10, 0));
    // An unset delivery date: the recorded row has it as null. Code 0 for LEntrega gives the text
    // RECOGER EN FARMACIA.
    load(juan, 1, at, {{QStringLiteral("FechaEntrega"), QString()}, {QStringLiteral("LEntrega"), 0}});
    // Both dates are empty text and not null. The rows must keep that difference, recorded as
    // nothing after the colon, yet the load still counts as PREPARADO: an empty date is no date.
    load(juan, 2, at.addDays(1),
         {{QStringLiteral("FechaEntrega"), QStringLiteral("")},
          {QStringLiteral("FechaRetornado"), QStringLiteral("")},
          {QStringLiteral("LEntrega"), 1}});
    // The one load that is delivered and not returned, and the one with a validator and a value in
    // IMChange. Those two columns are held as qlonglong here and as a null QString in the other
    // rows. LEntrega 2 has an empty description.
    load(juan, 3, at.addDays(2),
         {{QStringLiteral("FechaEntrega"), QDate(2025, 6, 4)},
          {QStringLiteral("LEntrega"), 2},
          {QStringLiteral("IdValidador"), validator},
          {QStringLiteral("ImChange"), 1}});
    // LEntrega is left out, so the row holds null there, and its description comes out empty and
    // not as the text of code 0.
    load(ana, 4, at.addDays(3),
         {{QStringLiteral("FechaEntrega"), QDate(2025, 6, 5)},
          {QStringLiteral("FechaRetornado"), QDate(2025, 6, 9)},
          {QStringLiteral("Estado"), 0}});
    // The return date is not a date at all, yet the load counts as RETORNADO: any text that is not
    // empty is enough, even without a delivery date. LEntrega is given as 1.0 and must come back
    // as the integer 1 with the description of code 1.
    load(ana, 5, at.addDays(4),
         {{QStringLiteral("FechaRetornado"), QStringLiteral("X")}, {QStringLiteral("LEntrega"), 1.0}});
    // Turns a row into one line with name, type and value for each column. The map iterates in key
    // order, so the line does not depend on the order of columns in a query; that order is
    // case-sensitive, which puts IMChange before IdValidador. Null, empty and invalid values are
    // written differently, so none can pass for another. Passing the four texts to a single arg
    // call keeps a percent sign in a value from being taken as a placeholder.
    const auto dump = [](const QVariantMap& row) {
        QStringList cells;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            cells << QStringLiteral("%1=%2:%3%4")
                         .arg(it.key(), QString::fromLatin1(it.value().metaType().name()),
                              it.value().isNull() ? QStringLiteral("null") : it.value().toString(),
                              it.value().isValid() ? QString() : QStringLiteral("(invalid)"));
        return cells.join(u' ');
    };
    struct Case {
        const char* what;
        QString paciente;
        QString sort;
    };
    // Two ways of choosing the loads, each with and without a sort. R2 is juan's reference, so
    // those cases list three loads and the other two list five.
    const Case cases[] = {
        {"the period read in order", {}, {}},
        {"a patient's loads picked first", QStringLiteral("R2"), {}},
        {"sorted by situation", QStringLiteral("R2"), QStringLiteral("SitEntrega")},
        {"the period sorted by situation", {}, QStringLiteral("SitEntrega")},
    };
    QStringList got;
    for (const Case& c : cases) {
        LoadsListing l(dm->mainDb());
        l.setFilter({QDate(2025, 1, 1), QDate(2025, 12, 31), std::nullopt, 0, c.paciente, false, {}});
        // Descending by the text of the situation, not by its code: RETORNADO, PREPARADO,
        // ENTREGADO, whose codes are 3, 1, 2. Within one situation the later load comes first, so
        // B1-5 precedes B1-4 and B2-2 precedes B2-1.
        if (!c.sort.isEmpty())
            l.setSort(c.sort, true);
        got << QLatin1String(c.what);
        // Each row is recorded twice, first read by index and then through the walk, so both ways
        // of reading must give the same columns and types. That is why each block of rows below
        // appears two times in a row.
        for (int i = 0; i < l.rowCount(); ++i)
            got << dump(l.row(i));
        l.forEachRow([&](const QVariantMap& r) { got << dump(r); });
    }
    // Holds 36 entries: a title per case, then its rows twice, which makes 11, 7, 7 and 11.
    // Adjacent literals join into one string and only a comma ends an entry, so a dropped comma
    // would merge two rows. When a load, a user or a patient of the fixture changes, the repeated
    // copies have to change together.
    const QStringList expected = {
        "the period read in order",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "BFRefRecarga=QString:B1-4 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-05T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-04T10:00:00 "
        "FechaRetornado=QString:2025-06-09T00:00:00 FechaValidado=QString:null IMChange=QString:null "
        "IdValidador=QString:null LEntrega=QString:null Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana "
        "RefPaciente=QString:R1 SitEntrega=QString:RETORNADO Validador=QString: idPaciente=qlonglong:1 "
        "idRecarga=qlonglong:4 idUsuario=qlonglong:1 refRecarga=qlonglong:4",
        "BFRefRecarga=QString:B1-5 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-05T10:00:00 FechaRetornado=QString:X "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana RefPaciente=QString:R1 SitEntrega=QString:RETORNADO "
        "Validador=QString: idPaciente=qlonglong:1 idRecarga=qlonglong:5 idUsuario=qlonglong:1 refRecarga=qlonglong:5",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "BFRefRecarga=QString:B1-4 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-05T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-04T10:00:00 "
        "FechaRetornado=QString:2025-06-09T00:00:00 FechaValidado=QString:null IMChange=QString:null "
        "IdValidador=QString:null LEntrega=QString:null Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana "
        "RefPaciente=QString:R1 SitEntrega=QString:RETORNADO Validador=QString: idPaciente=qlonglong:1 "
        "idRecarga=qlonglong:4 idUsuario=qlonglong:1 refRecarga=qlonglong:4",
        "BFRefRecarga=QString:B1-5 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-05T10:00:00 FechaRetornado=QString:X "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana RefPaciente=QString:R1 SitEntrega=QString:RETORNADO "
        "Validador=QString: idPaciente=qlonglong:1 idRecarga=qlonglong:5 idUsuario=qlonglong:1 refRecarga=qlonglong:5",
        "a patient's loads picked first",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "sorted by situation",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "the period sorted by situation",
        "BFRefRecarga=QString:B1-5 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-05T10:00:00 FechaRetornado=QString:X "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana RefPaciente=QString:R1 SitEntrega=QString:RETORNADO "
        "Validador=QString: idPaciente=qlonglong:1 idRecarga=qlonglong:5 idUsuario=qlonglong:1 refRecarga=qlonglong:5",
        "BFRefRecarga=QString:B1-4 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-05T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-04T10:00:00 "
        "FechaRetornado=QString:2025-06-09T00:00:00 FechaValidado=QString:null IMChange=QString:null "
        "IdValidador=QString:null LEntrega=QString:null Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana "
        "RefPaciente=QString:R1 SitEntrega=QString:RETORNADO Validador=QString: idPaciente=qlonglong:1 "
        "idRecarga=qlonglong:4 idUsuario=qlonglong:1 refRecarga=qlonglong:4",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
        "BFRefRecarga=QString:B1-5 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-05T10:00:00 FechaRetornado=QString:X "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana RefPaciente=QString:R1 SitEntrega=QString:RETORNADO "
        "Validador=QString: idPaciente=qlonglong:1 idRecarga=qlonglong:5 idUsuario=qlonglong:1 refRecarga=qlonglong:5",
        "BFRefRecarga=QString:B1-4 CodCategoria=qlonglong:7 CodEntrega=qlonglong:3 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-05T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-04T10:00:00 "
        "FechaRetornado=QString:2025-06-09T00:00:00 FechaValidado=QString:null IMChange=QString:null "
        "IdValidador=QString:null LEntrega=QString:null Nombre=QString:ANA MARIA LOPEZ Preparador=QString:ana "
        "RefPaciente=QString:R1 SitEntrega=QString:RETORNADO Validador=QString: idPaciente=qlonglong:1 "
        "idRecarga=qlonglong:4 idUsuario=qlonglong:1 refRecarga=qlonglong:4",
        "BFRefRecarga=QString:B2-2 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:ENVIO A LA "
        "RESIDENCIA Estado=qlonglong:0 FechaEntrega=QString: FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-02T10:00:00 FechaRetornado=QString: "
        "FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null LEntrega=qlonglong:1 "
        "Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 SitEntrega=QString:PREPARADO "
        "Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:2 idUsuario=qlonglong:1 refRecarga=qlonglong:2",
        "BFRefRecarga=QString:B2-1 CodCategoria=QString:null CodEntrega=qlonglong:1 DescLentrega=QString:RECOGER EN "
        "FARMACIA Estado=qlonglong:0 FechaEntrega=QString:null FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-01T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=QString:null IdValidador=QString:null "
        "LEntrega=qlonglong:0 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:PREPARADO Validador=QString: idPaciente=qlonglong:2 idRecarga=qlonglong:1 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:1",
        "BFRefRecarga=QString:B2-3 CodCategoria=QString:null CodEntrega=qlonglong:2 DescLentrega=QString: "
        "Estado=qlonglong:0 FechaEntrega=QString:2025-06-04T00:00:00 FechaFin=QString:2024-03-10T00:00:00 "
        "FechaInicio=QString:2024-03-04T00:00:00 FechaRealizado=QString:2025-06-03T10:00:00 "
        "FechaRetornado=QString:null FechaValidado=QString:null IMChange=qlonglong:1 IdValidador=qlonglong:2 "
        "LEntrega=qlonglong:2 Nombre=QString:JUAN LORCA Preparador=QString:ana RefPaciente=QString:R2 "
        "SitEntrega=QString:ENTREGADO Validador=QString:luis idPaciente=qlonglong:2 idRecarga=qlonglong:3 "
        "idUsuario=qlonglong:1 refRecarga=qlonglong:3",
    };
    EXPECT_EQ(got, expected);
}

// Checks that a listing longer than two pages can report its length, find loads and change its
// order while holding few rows, and that the walk still reaches them all.
TEST_F(LoadsListingTest, PagesSortAndLocateWithoutHoldingEveryRow)
{
    // Two full pages and a third with 15 rows. The checks below use made[250], so the page size
    // must be large enough for n to exceed 250.
    const int n = LoadsListing::kPageSize * 2 + 15;
    QList<int> made;
    // Alternates the patients: even i goes to juan and odd i to ana, with reference i + 1. So juan
    // has the odd references and ana the even ones. The loads are one minute apart, which makes
    // made[i] the load at row i in ascending date order.
    for (int i = 0; i < n; ++i)
        made << load(i % 2 ? ana : juan, i + 1, QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60 * i));
    LoadsListing l(dm->mainDb());
    l.setFilter({QDate(2025, 1, 1), QDate(2025, 12, 31), std::nullopt, 0, {}, false, {}});
    ASSERT_EQ(l.rowCount(), n);
    // The first row asked for is the very last one. The count of held rows below depends on that:
    // reading a row of another page before it could add to the number.
    EXPECT_EQ(l.row(n - 1).value(QStringLiteral("idRecarga")).toInt(), made.last());
    EXPECT_EQ(l.rowsHeld(), 15); // only the last page was read
    EXPECT_EQ(l.rowOfLoad(made[250]), 250);
    // A key is the patient together with the reference. Juan's reference 1 is the first load made,
    // so it is at row 0. Reference 2 exists but belongs to ana, so asking for it under juan finds
    // nothing.
    EXPECT_EQ(l.rowOfKey({juan, 1}), 0);
    EXPECT_EQ(l.rowOfKey({juan, 2}), -1);

    // The first click sorts descending; the position follows the order.
    ASSERT_TRUE(l.setSort(QStringLiteral("fecharealizado"), true));
    // The same listing has already read rows in ascending order, so this also checks that they are
    // not reused after the sort changes. The field name was given in lower case and was still
    // accepted.
    EXPECT_EQ(l.row(0).value(QStringLiteral("idRecarga")).toInt(), made.last());
    // Reversing the order mirrors the position: the load at row 250 moves to n - 1 - 250, as 250
    // rows now come after it instead of before.
    EXPECT_EQ(l.rowOfLoad(made[250]), n - 1 - 250);
    ASSERT_TRUE(l.setSort(QStringLiteral("SitEntrega"), false));
    // None of these loads has a delivery or return date, so they all share one situation and the
    // sort has nothing to tell them apart. The ascending order of creation decides, which leaves
    // made[3] at row 3.
    EXPECT_EQ(l.rowOfLoad(made[3]), 3);
    // Text that is not the name of a sortable column is refused with false, and the next check
    // shows that the sort in force before stays in place.
    EXPECT_FALSE(l.setSort(QStringLiteral("idRecarga; DROP TABLE Recarga"), false));
    EXPECT_EQ(l.sortField(), QStringLiteral("SitEntrega"));

    // The walk runs across page limits: it must visit n rows, including those that were not read
    // by index earlier.
    int walked = 0;
    l.forEachRow([&](const QVariantMap&) { ++walked; });
    EXPECT_EQ(walked, n);
}

// Builds codes for patient 12 and load 34 with the functions that produce them, then checks that
// reading them back gives the same pair. Other texts must give no key at all.
TEST_F(LoadsListingTest, ScannedCodesNameTheirLoad)
{
    const CodeResult ean = CodigoEAN8Recarga(12, 34);
    ASSERT_TRUE(ean.ok);
    // Describes the same patient and load as the EAN-8 code above, so both kinds of code are
    // expected to lead to one key. The two dates are simply set to the same day.
    BlisterCodeData data;
    data.idPaciente = 12;
    data.refRecarga = 34;
    data.fecha = data.fechaInicio = QDate(2025, 3, 3);
    const CodeResult gs1 = CodigoBlisterRecarga(data);
    ASSERT_TRUE(gs1.ok);

    // An empty paciente means the text must not be taken as a load code; carga is filled or empty
    // along with it.
    struct Case {
        const char* what;
        QString code;
        std::optional<int> paciente, carga;
    };
    // The wrong check digit is made by keeping the first seven digits and adding 1 to the eighth,
    // modulo 10, so 9 becomes 0. The result has the right length and differs in that digit alone,
    // which means it is the check digit that gets it refused.
    const Case cases[] = {
        {"EAN-8 load code", ean.codigo, 12, 34},
        {"GS1 blister data", gs1.codigo, 12, 34},
        {"EAN-8 with a wrong check digit", ean.codigo.left(7) + QString::number((ean.codigo.right(1).toInt() + 1) % 10),
         std::nullopt, std::nullopt},
        {"EAN-13 of a pack", QStringLiteral("8470001234561"), std::nullopt, std::nullopt},
        {"a name", QStringLiteral("ANA"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<LoadKey> k = loadKeyOfScan(c.code);
        // Compares presence first and stops on a difference, so that when k has a value below, the
        // expected values have one too and can be dereferenced.
        ASSERT_EQ(k.has_value(), c.paciente.has_value()) << c.what;
        if (k) {
            EXPECT_EQ(k->idPaciente, *c.paciente) << c.what;
            EXPECT_EQ(k->refRecarga, *c.carga) << c.what;
        }
    }
    // Typed into RECARGA only GS1 data is taken as a code; the rest is a
    // blister number.
    EXPECT_TRUE(loadKeyOfTypedCode(gs1.codigo).has_value());
    // The same EAN-8 code that loadKeyOfScan accepts above gives no key when typed, so the two
    // functions are not interchangeable.
    EXPECT_FALSE(loadKeyOfTypedCode(ean.codigo).has_value());
}

// Covers the four combinations of delivery and return date. A return date refuses the deletion
// whether or not there is a delivery date, as the last line shows; without one, a delivery date
// makes it Partial and no date at all makes it Whole. It works on plain values, so it uses TEST
// without the database fixture.
TEST(LoadsDeleteRules, ReturnedKeptDeliveredInPartOthersWhole)
{
    EXPECT_EQ(loadDeleteKind(QVariant(), QVariant()), LoadDeleteKind::Whole);
    EXPECT_EQ(loadDeleteKind(QDate(2025, 1, 2), QVariant()), LoadDeleteKind::Partial);
    EXPECT_EQ(loadDeleteKind(QDate(2025, 1, 2), QDate(2025, 1, 9)), LoadDeleteKind::Refused);
    EXPECT_EQ(loadDeleteKind(QVariant(), QDate(2025, 1, 9)), LoadDeleteKind::Refused);
}

} // namespace
} // namespace qorv
