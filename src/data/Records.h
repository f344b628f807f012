#pragma once
// The data module's current patient, user and category.
#include <QDate>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace qorv {

class TPaciente {
public:
    int id = 0;
    QString ref; // the id as decimal text (not refPaciente)
    QString nombre;
    bool esVaron = false;
    QDate fechaNacimiento, fechaAlta, fechaBaja;
    QString Direccion, Telefono, Email, MedicoNombre, MedicoDireccion, MedicoTelefono, MedicoEmail, ContactoNombre,
        ContactoDireccion, ContactoTelefono, ContactoEmail, Enfermedades, Alergias, Problemas, Notas;
    bool EstaEnAsistenciaDomiciliaria = false;
    int UltimaCargaRealizadaId = 0;
    QDate UltimaCargaRealizadaFecha;
    int Iactivo = 0;
    int CodCategoria = 0;

    // Finds the first patient row (in id order) whose column equals the text
    // exactly, letter case included; nullptr when there is none.
    static std::unique_ptr<TPaciente> FindByID(const QString& aID);
    static std::unique_ptr<TPaciente> FindByPRef(const QString& aRef); // refPaciente
    static std::unique_ptr<TPaciente> FindByRef(const QString& aRef); // DNI
    static std::unique_ptr<TPaciente> FindByTlf(const QString& aTlf); // Telefono

    // Fills id, ref, nombre and Iactivo from a row (column names in any case).
    void LoadFrom(const QVariantMap& row);
    void Save() {}
    void Delete() {}
};

struct TUsuario {
    int id = 0;
    QString Usuario; // user name
    QString Nombre;
    QString Perfil; // profile name
    QString Clave; // the stored password text
    bool Admin = false;
    int idPerfil = 0;
};

struct TCategoria {
    int id = 0;
    QString descripcion;
};

} // namespace qorv
