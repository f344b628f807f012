/*
 * Keeps an ordered list of shared doses for one load, moves the doses and the load through the
 * dispenser modes, converts the doses to and from text, and splits them into blisters. Charging is
 * driven by the modes: the first dose not yet charged is picked, then it and the load are marked
 * as charging. NumerarBlisters writes blister numbers into the doses and CopyBlisterCarga filters
 * by them, so numbering has to come first. Loads hold pointers to the same dose objects, so a mode
 * or number set through one load shows in the others.
 */
#include "machine/Recarga.h"

#include <algorithm>
#include <stdexcept>

namespace qorv {
namespace {

// The value of a "name=value" line; a line without "=" is all value.
QString afterEquals(const QString& line)
{
    // Without "=" indexOf gives -1, so the text is taken from position 0. Only the first "="
    // separates: "NombreProducto=A=B" gives "A=B".
    return line.mid(line.indexOf(u'=') + 1);
}

bool wholeAfterEquals(const QString& line, int& out)
{
    bool ok = false;
    out = afterEquals(line).trimmed().toInt(&ok);
    return ok;
}

} // namespace

void TRecarga::Add(TDosisPtr aDosis)
{
    if (aDosis)
        FDosis.push_back(std::move(aDosis));
}

TDosisPtr TRecarga::Add(TDosis aDosis)
{
    auto dose = std::make_shared<TDosis>(std::move(aDosis));
    FDosis.push_back(dose);
    return dose;
}

TDosisPtr TRecarga::GetDosis(int ind) const
{
    if (ind < 0 || ind >= DosisCount())
        return nullptr;
    return FDosis[std::size_t(ind)];
}

TDosisPtr TRecarga::Delete(int indexDosis)
{
    if (indexDosis < 0 || indexDosis >= DosisCount())
        throw std::out_of_range("No se permite borrar una dosis inexistente");
    // This copy keeps the dose alive through the erase, even when the load was its last holder.
    TDosisPtr removed = FDosis[std::size_t(indexDosis)];
    FDosis.erase(FDosis.begin() + indexDosis);
    return removed;
}

void TRecarga::ClearDosis()
{
    FDosis.clear();
}

TDosisPtr TRecarga::AddRecarga(const QString& aMedicine, enum_DispenserMode aStatus, int AvPills, int pillsCharged,
                               const QString& aDosis)
{
    auto dose = std::make_shared<TDosis>();
    dose->ProductName = aMedicine;
    dose->Mode = aStatus;
    dose->PreChargedPills = pillsCharged;
    dose->AvailablePills = AvPills;
    if (!dose->LoadDosisFromString(aDosis, false))
        return nullptr;
    FDosis.push_back(dose);
    return dose;
}

void TRecarga::Charge(int iDosis)
{
    if (TDosisPtr d = GetDosis(iDosis)) {
        d->Mode = dm_Charging;
        Mode = dm_Charging;
    }
}

// Only the load takes dm_pause; the dose gets whatever mode CalculateMode works out for it. An
// index outside the list changes neither.
void TRecarga::Pause(int iDosis)
{
    if (TDosisPtr d = GetDosis(iDosis)) {
        d->CalculateMode();
        Mode = dm_pause;
    }
}

void TRecarga::Cancel()
{
    for (const TDosisPtr& d : FDosis) {
        d->Cancel();
        // Set after Cancel() so that the dose ends in dm_cancel whatever mode that call leaves.
        d->Mode = dm_cancel;
    }
    Mode = dm_cancel;
}

int TRecarga::NextDosisToCharge() const
{
    // The scan restarts at the first dose each time, so a dose keeps being returned until its mode
    // is dm_Charged; a cancelled one counts as pending too. An empty load gives -1.
    for (int i = 0; i < DosisCount(); ++i)
        if (FDosis[std::size_t(i)]->Mode != dm_Charged)
            return i;
    return -1;
}

TDosisPtr TRecarga::NextDosis()
{
    const int i = NextDosisToCharge();
    if (i < 0)
        return nullptr;
    Charge(i);
    return FDosis[std::size_t(i)];
}

bool TRecarga::isIncomplete() const
{
    return std::any_of(FDosis.begin(), FDosis.end(), [](const TDosisPtr& d) { return d->StockShort(); });
}

void TRecarga::SaveToStrList(QStringList* strlist) const
{
    if (!strlist)
        return;
    for (const TDosisPtr& d : FDosis) {
        // The name goes out twice to fill the six-line group. LoadFromStringList finds its values
        // by position (name 0, counts 3 and 4, dose string 5), so the order here must not change.
        const QString name = QStringLiteral("NombreProducto=") + d->ProductName;
        *strlist << name << name;
        *strlist << QStringLiteral("Status=") + DispenserModeName(d->Mode);
        *strlist << QStringLiteral("PillsCharged=") + QString::number(d->PreChargedPills);
        *strlist << QStringLiteral("AvailablePills=") + QString::number(qint64(d->AvailablePills));
        *strlist << d->GetStrDosisArray();
    }
}

bool TRecarga::LoadFromStringList(const QStringList& strlist, QString* error)
{
    ClearDosis();
    // Integer division drops an incomplete last group: 14 lines give 2 groups and the last two
    // lines are ignored.
    const int groups = int(strlist.size() / 6);
    std::vector<TDosisPtr> read;
    for (int g = 0; g < groups; ++g) {
        const int at = g * 6;
        // An empty name line ends the list and keeps the groups read before it. A dose without a
        // name is saved as "NombreProducto=", which is not empty and does not end it.
        if (strlist.at(at).isEmpty())
            break;
        auto dose = std::make_shared<TDosis>();
        dose->ProductName = afterEquals(strlist.at(at));
        int pre = 0, available = 0;
        if (!wholeAfterEquals(strlist.at(at + 3), pre) || !wholeAfterEquals(strlist.at(at + 4), available)
            || !dose->LoadDosisFromString(strlist.at(at + 5), false)) {
            if (error)
                *error = QStringLiteral("Carga no valida en la linea %1").arg(at + 1);
            return false;
        }
        dose->PreChargedPills = pre;
        dose->AvailablePills = available;
        // The mode follows from the counts just read, not from the Status line.
        dose->CalculateMode();
        read.push_back(std::move(dose));
    }
    FDosis = std::move(read);
    return true;
}

void TRecarga::CopyTo(TRecarga& target) const
{
    target.Mode = Mode;
    target.BlisterTypeExpected = BlisterTypeExpected;
    target.idPaciente = idPaciente;
    target.FechaInicio = FechaInicio;
    target.FechaFin = FechaFin;
    target.Estado = Estado;
    target.idTipoBlister = idTipoBlister;
    target.Notas = Notas;
    target.idUsuario = idUsuario;
    target.TomasRetornadas = TomasRetornadas;
    target.ComprimidosRetornados = ComprimidosRetornados;
    target.Humedad = Humedad;
    target.Temperatura = Temperatura;
    target.AgruparCargas = AgruparCargas;
    target.BlisterLote = BlisterLote;
    target.toma = toma;
    const std::vector<TDosisPtr> doses = FDosis; // target may be this load
    for (const TDosisPtr& d : doses)
        target.FDosis.push_back(d);
}

int TRecarga::NumerarBlisters(int max)
{
    if (max < 1)
        max = 9999;
    // Zero means not yet numbered, and the loop below skips anything else, so numbers from an
    // earlier run must go first. Doses without SPD keep the zero.
    for (const TDosisPtr& d : FDosis)
        d->NBlisterCarga = 0;
    int blister = 1;
    int inThis = 0;
    for (const TDosisPtr& d : FDosis) {
        if (!d->SPD || d->NBlisterCarga != 0)
            continue;
        // Counts medications, not doses, because later portions are already numbered and skipped.
        // With max 2 and medications A, A, B, C, both A and B get blister 1; C raises the count to
        // 3, so it opens blister 2 and the count restarts at 1.
        if (++inThis > max) {
            ++blister;
            inThis = 1;
        }
        // Every portion of one medication goes into the same blister.
        for (const TDosisPtr& other : FDosis)
            if (other->SPD && other->idMedicamento == d->idMedicamento)
                other->NBlisterCarga = blister;
    }
    return blister;
}

void TRecarga::CopyBlisterCarga(TRecarga& target, int blister) const
{
    const std::vector<TDosisPtr> doses = FDosis; // target may be this load
    target.FDosis.clear();
    for (const TDosisPtr& d : doses)
        if (d->NBlisterCarga == blister || d->NBlisterCarga == 0)
            target.FDosis.push_back(d);
    target.NBlisterCarga = blister;
}

} // namespace qorv
