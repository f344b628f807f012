#pragma once
// The data-protection access log: one row of LOPD_Auditoria per access to a
// patient's personal data and per login event.
#include <QString>

namespace qorv {

enum Toperaciones { eConsulta = 0, eAlta = 1, eEdit = 2, eBaja = 3, eConexion = 4 };
enum TestadoAccion { eAceptado = 0, eRechazado = 1, ePendiente = 2 };

// The words stored for an operation and a result, in the current language.
QString OperacionTexto(Toperaciones op);
QString EstadoAccionTexto(TestadoAccion result);

class TLOPD {
public:
    explicit TLOPD(int iORIG = 0)
        : FiORIG(iORIG)
    {
    }

    // Writes one row at once (now, the workstation's user and computer
    // names). Refpaciente is stored as given: the patient id in decimal
    // digits, "0" for a login event. Database errors throw DatabaseError.
    void Registrar_lopd(const QString& UsuarioApp, const QString& PantallaAccion, TestadoAccion ResultAccion,
                        Toperaciones Operacion, const QString& Refpaciente);

    static QString getNombreMaquina();
    static QString getNombreUsuarioRed();

private:
    int FiORIG;
};

// The routine every screen uses: the current user of the data module (empty
// until a login), the current patient's id (empty when none is selected,
// "0" for eConexion). It never throws: a failure is logged and reported by
// the result, so the audited operation itself goes on.
bool RegistrarLOPD(const QString& accion, Toperaciones operacion, TestadoAccion resultado);

} // namespace qorv
