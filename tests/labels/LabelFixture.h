/*
 * Keeps one made-up load in memory and hands it to the label layouts as a LabelContext. A test
 * adds rows through blister(), outside() and lot(), changes settings, load or patient where it
 * needs to, and then calls context(). That call takes its ids from the two row maps and, unless a
 * sample is asked for, the addresses of the three tables. The HandLoad must therefore outlive the
 * contexts made from it, and changes to the maps belong before the call.
 */
#pragma once
// Print tables and load rows made by hand, for layout tests that need no
// database: the rows a saved load gives, in the label tables' layouts.
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "labels/LabelContext.h"

#include <QDate>

namespace qorv::labels::test {

struct HandLoad {
    MemTable rec, otros, inv;
    LabelSettings settings;
    // The two doctor columns are null, not empty, and the labels then print the patient's doctor,
    // Dr. Gil. DefaultCardFields stores an empty string here instead and gets no doctor name.
    // IDPaciente must stay equal to idPaciente in patient.
    QVariantMap load{{QStringLiteral("idRecarga"), 41},
                     {QStringLiteral("IDPaciente"), 12},
                     {QStringLiteral("refRecarga"), 3},
                     {QStringLiteral("BFRefRecarga"), QStringLiteral("B-2024-0003")},
                     {QStringLiteral("FechaRealizado"), QStringLiteral("2024-03-01")},
                     {QStringLiteral("FechaInicio"), QStringLiteral("2024-03-04")},
                     {QStringLiteral("FechaFin"), QStringLiteral("2024-03-10")},
                     {QStringLiteral("idTipoBlister"), 3},
                     {QStringLiteral("idUsuario"), 1},
                     {QStringLiteral("BlisterLote"), QStringLiteral("BL7")},
                     {QStringLiteral("Medico_nom"), QVariant()},
                     {QStringLiteral("Medico_Telef"), QVariant()},
                     {QStringLiteral("IAvisoMP"), 0},
                     {QStringLiteral("IAvisoBli"), 0}};
    QVariantMap patient{{QStringLiteral("idPaciente"), 12},
                        {QStringLiteral("NOMBRE"), QStringLiteral("Lucia Martin Vega")},
                        {QStringLiteral("NOMBREET"), QString()},
                        {QStringLiteral("refPACIENTE"), QStringLiteral("P-17")},
                        {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                        {QStringLiteral("MedicoNombre"), QStringLiteral("Dr. Gil")},
                        {QStringLiteral("MedicoTelefono"), QStringLiteral("912345678")},
                        {QStringLiteral("IFOTOBLIS"), 0},
                        {QStringLiteral("IConInven"), 1}};
    QString preparer = QStringLiteral("Ana Perez");

    HandLoad()
    {
        // Both medication tables have the same layout. Their helpers differ in SPD, and blister()
        // fills Cantidad where outside() fills TTRATA_FIN.
        CreateRECARGACDS(rec);
        CreateRECARGACDS(otros);
        CreateinventarioCDS(inv);
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
        settings.ofTelefono = QStringLiteral("910000000");
        settings.ofDireccion = QStringLiteral("C/ Mayor 1");
    }

    void blister(const QString& id, const QString& name, double cantidad, const QString& posologia,
                 const QString& desc = QStringLiteral("COM BLANCA"))
    {
        rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")},
                    {QStringLiteral("idmedicamento"), id},
                    {QStringLiteral("medicamento"), name},
                    {QStringLiteral("descripcion"), desc},
                    {QStringLiteral("posologia"), posologia},
                    {QStringLiteral("Cantidad"), cantidad}});
    }
    // With fin left empty the treatment has no end date, so its line gets no end mark.
    void outside(const QString& id, const QString& name, const QString& posologia, const QString& fin = {})
    {
        otros.append({{QStringLiteral("SPD"), QStringLiteral("NO")},
                      {QStringLiteral("idmedicamento"), id},
                      {QStringLiteral("medicamento"), name},
                      {QStringLiteral("descripcion"), QStringLiteral("INHALADOR")},
                      {QStringLiteral("posologia"), posologia},
                      {QStringLiteral("TTRATA_FIN"), fin}});
    }
    void lot(const QString& id, const QString& name, const QString& lote, const QString& cad, const QString& serie = {})
    {
        // Numref is worked out before the row goes in, so the first lot gets 0 + 1 = 1.
        inv.append({{QStringLiteral("IDmedicamento"), id},
                    {QStringLiteral("medicamento"), name},
                    {QStringLiteral("lote"), lote},
                    {QStringLiteral("NSerie"), serie},
                    {QStringLiteral("caducidad"), cad},
                    {QStringLiteral("Numref"), inv.rowCount() + 1}});
    }

    // A sample leaves the table pointers at LabelInput's defaults, so rows added by a test do not
    // reach it; the ids 12 and 41 are still set.
    LabelInput input(bool sample = false) const
    {
        LabelInput in;
        if (!sample) {
            in.CDSRecarga = &rec;
            in.CDSOtros = &otros;
            in.cdsInventario = &inv;
        }
        in.idPaciente = patient.value(QStringLiteral("idPaciente")).toInt();
        in.idRecarga = load.value(QStringLiteral("idRecarga")).toInt();
        return in;
    }

    LabelContext context(bool sample = false) const
    {
        LabelContext c(nullptr, settings, input(sample));
        c.setRows(load, patient, preparer);
        return c;
    }
};

} // namespace qorv::labels::test
