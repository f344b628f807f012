#pragma once
// One load of one patient's blister: its doses with the header data saved as
// a Recarga row. The full plan and the per-blister working loads cut from it
// share the same dose objects (a change made while a blister is filled is
// seen in the plan); the doses are shared-owned, so dropping one load never
// frees a dose another load still holds.
#include "machine/Dosis.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qorv {

using TDosisPtr = std::shared_ptr<TDosis>;

class TRecarga {
public:
    TRecarga() = default;

    enum_DispenserMode Mode = dm_init;
    QString BlisterTypeExpected;
    qint32 idPaciente = 0;
    QDate FechaInicio;
    QDate FechaFin;
    qint32 Estado = 0;
    qint32 idTipoBlister = 0;
    QString Notas;
    qint32 idUsuario = 0;
    qint32 TomasRetornadas = 0;
    qint32 ComprimidosRetornados = 0;
    qint32 Humedad = 0;
    qint32 Temperatura = 0;
    bool AgruparCargas = true;
    QString BlisterLote;
    qint32 toma = 0;
    qint32 NBlisterCarga = 0;
    QString Etiquetas;
    qint32 IDinaBlister = 0;
    QString LTipoBlister;
    qint32 IDRecarga = 0;
    qint32 FormaBlister = 0;

    // Appends the dose; the load shares its ownership. A null pointer is ignored.
    void Add(TDosisPtr aDosis);
    // Convenience: takes a dose by value.
    TDosisPtr Add(TDosis aDosis);
    int DosisCount() const { return int(FDosis.size()); }
    // The dose at ind, null outside 0..DosisCount()-1.
    TDosisPtr GetDosis(int ind) const;
    // Removes the entry and hands it back (this load no longer holds it).
    // Throws std::out_of_range "No se permite borrar una dosis inexistente"
    // for an index outside 0..DosisCount()-1.
    TDosisPtr Delete(int indexDosis);
    // Drops every dose of this load (doses still held elsewhere live on).
    void ClearDosis();
    // Creates a dose from a name, state, stock, pre-charged pills and a dose
    // string (planned and current counts). Returns null and adds nothing
    // when the dose string is malformed.
    TDosisPtr AddRecarga(const QString& aMedicine, enum_DispenserMode aStatus, int AvPills, int pillsCharged,
                         const QString& aDosis);
    void Charge(int iDosis);
    void Pause(int iDosis);
    void Cancel();
    int NextDosisToCharge() const;
    // The next dose to charge, marked (with the load) dm_Charging; null when
    // every dose is charged.
    TDosisPtr NextDosis();
    bool isTerminated() const { return NextDosisToCharge() == -1; }
    bool isIncomplete() const;

    // Text form: six lines per dose.
    void SaveToStrList(QStringList* strlist) const;
    // Reads the text form. A malformed count line is refused: the load is
    // left without doses and false is returned with the reason in *error.
    bool LoadFromStringList(const QStringList& strlist, QString* error = nullptr);

    // Header fields (not NBlisterCarga, Etiquetas, IDinaBlister, LTipoBlister,
    // IDRecarga, FormaBlister) and every dose, shared, appended to target.
    void CopyTo(TRecarga& target) const;
    // Numbers the blisterable doses into blisters of at most `max`
    // medications (every portion of one medication in the same blister);
    // returns the number of blisters (at least 1).
    int NumerarBlisters(int max);
    // Replaces target's doses by the doses of blister b and the doses of
    // every blister (NBlisterCarga 0), shared; target.NBlisterCarga := b.
    void CopyBlisterCarga(TRecarga& target, int blister) const;

    const std::vector<TDosisPtr>& Doses() const { return FDosis; }

private:
    std::vector<TDosisPtr> FDosis;
};

} // namespace qorv
