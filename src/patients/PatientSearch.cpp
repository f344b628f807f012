#include "patients/PatientSearch.h"

#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "rules/BlisterCode.h"
#include "rules/CodeClassification.h"

namespace qorv {
namespace {

// Several names matched: the picker chooses; the choice becomes current.
bool chooseByName(TDM& dm, const QString& text, const PatientPicker& picker, bool* cancelled)
{
    MemTable matches(QStringLiteral("CDSListaPacientes"));
    if (!dm.Paciente_SelByNombre(text, matches))
        return false;
    if (dm.Paciente())
        return true;
    const QString chosen = picker ? picker(matches) : QString();
    if (chosen.isEmpty()) {
        *cancelled = true;
        return false;
    }
    return dm.Paciente_SelByID(chosen);
}

} // namespace

SearchResult BuscarPaciente(TDM& dm, const QString& text, SearchOrigin origin, const PatientPicker& picker)
{
    dm.clearPaciente();
    SearchResult r;
    r.kind = TipoCodigoLeido(text);
    r.shownText = text;
    bool found = false;
    bool cancelled = false;
    switch (r.kind) {
    case codigoleido::Numero:
        // A reference made of digits wins over a patient number; the number
        // is the first 4 digits, as a label's 8 digits carry it.
        found = dm.Paciente_SelByREF(text) || dm.Paciente_SelByID(text.left(4));
        break;
    case codigoleido::NueveDigitos:
        found = origin == SearchOrigin::StartScreen ? dm.Paciente_SelByTLF(text) : dm.Paciente_SelByREF(text);
        break;
    case codigoleido::Ean8:
        // A blister label's EAN-8 holds the patient number in its first 4 digits.
        found = dm.Paciente_SelByID(QString::number(text.left(4).toInt()));
        break;
    case codigoleido::Documento:
        found = dm.Paciente_SelByDNI(text);
        break;
    case codigoleido::Texto:
        found = dm.Paciente_SelByREF(text) || dm.Paciente_SelByDNI(text) || chooseByName(dm, text, picker, &cancelled);
        break;
    case codigoleido::Gs1: {
        const QString id = IdPacienteDeCodigo(text);
        r.shownText = id;
        found = !id.isEmpty() && dm.Paciente_SelByID(QString::number(id.toInt()));
        break;
    }
    default: // empty text, EAN-13
        break;
    }
    if (!found || !dm.Paciente()) {
        dm.clearPaciente();
        r.status = cancelled ? SearchStatus::Cancelled : SearchStatus::NotFound;
        return r;
    }
    r.status = dm.Paciente()->Iactivo == 1 ? SearchStatus::Found : SearchStatus::NotActive;
    return r;
}

QString MensajeBusqueda(SearchStatus status)
{
    switch (status) {
    case SearchStatus::NotFound:
        return Lng(QStringLiteral("WRN_PACIENTE_NO_ENCONTRADO"),
                   QStringLiteral("NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"));
    case SearchStatus::NotActive:
        return Lng(QStringLiteral("WRN_PACIENTE_NO_ACTIVO"),
                   QStringLiteral("EL PACIENTE SOLICITADO NO ESTA ACTIVO EN LA APLICACION"));
    default:
        return {};
    }
}

void RegistrarPacienteActual(TDM& dm)
{
    QString ref = QStringLiteral("0");
    if (dm.Paciente())
        ref = dm.pacienteValue(QStringLiteral("refPaciente")).toString();
    LogWrite(QStringLiteral(": PACI: ") + ref);
}

QString PacienteDeCodigoLista(const QString& code)
{
    const QString t = code.trimmed();
    // A label's 8 digits carry the patient number in their first 4, as the
    // start screen reads them: a misread check digit still names him.
    const QString id = t.size() == 8 ? t.left(4) : IdPacienteDeCodigo(t);
    bool ok = false;
    const int n = id.toInt(&ok);
    return ok ? QString::number(n) : QString();
}

} // namespace qorv
