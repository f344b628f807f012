#pragma once
// The assisted change of a filled load after its treatment changed: the
// load is planned again for its period from the current treatment and
// stock, and the pharmacist is shown, medication by medication, the cells
// where pills go in ("AÑADIR") or out ("QUITAR").
//
// Nothing is half-done. MODIFICAR BLISTER (calcular) deletes the load,
// plans, saves the new load, copies the untouched cells of a delivered
// blister and takes the differences inside one transaction that it rolls
// back: only the pages and the missing list remain. ACEPTAR (aceptar) does
// the same work again in one transaction and commits it only when the
// result is exactly the pages shown; the new load then takes the old one's
// numbers, dates and preparation and delivery signatures, and what the old
// one recorded of its filling (temperature, humidity, notes, comments), is
// marked manipulated and is not validated. CANCELAR has nothing to undo.
#include "data/LoadSaveSettings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

// One change page: one medication and one direction, 29 quantities
// (portions) for cells 1 to 28 and the extra take.
struct PaginaCambio {
    int idMedicamento = 0;
    int tipoMov = 0; // 0 remove ("QUITAR"), 1 add ("AÑADIR")
    std::array<int, 29> cantidades{};
    bool operator==(const PaginaCambio& o) const
    {
        return idMedicamento == o.idMedicamento && tipoMov == o.tipoMov && cantidades == o.cantidades;
    }
    // "n;" for each of the 29 values (the page's list).
    QString poso() const;
};

// A medication of the new plan that cannot be filled.
struct MedicamentoFalta {
    int idMedicamento = 0;
    QString nombre;
    QString estado; // "Caducado", "Insuficiente", "Pendiente", "SPD mal"
};

// One medication's quantity per cell (0..27) and in the extra take (28).
using CantidadesCelda = std::map<int, std::array<int, 29>>;

// The per-cell quantities of a load's lines: a blistered line's cells, a
// line of the extra take its cells' sum (or its quantity outside the blister).
CantidadesCelda CantidadesPorCelda(const std::vector<QVariantMap>& lineas);

// The change pages from the old quantities to the new, medication by
// medication in code order, "QUITAR" before "AÑADIR". With a day selection
// (28 values, "0" a cell that stays) the cells that stay are left out.
std::vector<PaginaCambio> CalcularDiferencias(const CantidadesCelda& antes, const CantidadesCelda& despues,
                                              const QString& seleccion = {});

// Per cell, the dose where the selection is not "0", else "0"; and the
// other way round.
QString CombinarDosis(const QString& dosis, const QString& seleccion);
QString CombinarDosisConCeros(const QString& dosis, const QString& seleccion);

class BlisterModWizard {
public:
    BlisterModWizard(TDM& dm, int idRecarga);

    // Reads the load; false when it does not exist (or has come back).
    bool abrir(QString* error = nullptr);

    // The load as read.
    int idRecarga() const { return m_idRecarga; }
    int idPaciente() const { return m_idPaciente; }
    QDate inicio() const { return m_inicio; }
    QDate fin() const { return m_fin; }
    bool entregada() const { return m_entrega.isValid(); }
    bool retornada() const { return m_retornada; }
    QVariantMap carga() const { return m_carga; }
    QString paciente() const { return m_nombrePaciente; }
    QString preparador() const { return m_preparador; }
    QString validador() const { return m_validador; }
    int formaBlister() const { return m_formaBlister; }

    // The day selection of a delivered blister (28 values, "0" a cell that
    // stays); asked once per wizard.
    void setSeleccion(const QString& s) { m_seleccion = s; }
    QString seleccion() const { return m_seleccion; }
    bool seleccionPedida() const { return !m_seleccion.isEmpty(); }

    enum class Resultado { Paginas, Faltan, SinCambios, SinSeleccion, Fallo };
    // MODIFICAR BLISTER for the period desde..hasta (kept within the load's),
    // against the load as stored now (read again each time).
    Resultado calcular(const QDate& desde, const QDate& hasta, QString* error = nullptr);
    const std::vector<PaginaCambio>& paginas() const { return m_paginas; }
    const std::vector<MedicamentoFalta>& faltan() const { return m_faltan; }

    enum class Aceptacion { Aceptada, Distinta, Fallo };
    // ACEPTAR: applies the change shown; Distinta (nothing written) when the
    // work gives other pages than those shown.
    Aceptacion aceptar(QString* error = nullptr);
    // The load that stands: the new one after ACEPTAR, else the old one.
    int idRecargaFinal() const { return m_idFinal; }

    // Tests: runs before each step and may throw.
    std::function<void(const QString& paso)> antesDePaso;
    // Settings for the plan and save; empty: the preferences.
    std::optional<LoadSettings> ajustes;

private:
    struct Trabajo;
    bool leer(QString* error);
    Resultado trabajar(bool aplicar, QString* error, bool* distinta);
    void paso(const char* nombre) const;

    TDM& m_dm;
    int m_idRecarga;
    int m_idFinal;
    int m_idPaciente = 0;
    QVariantMap m_carga;
    std::vector<QVariantMap> m_lineas; // the old load's lines when opened
    QDate m_inicio, m_fin;
    QDate m_entrega;
    bool m_retornada = false;
    int m_toma = 0;
    int m_formaBlister = 0;
    bool m_gestionaStock = true;
    QString m_nombrePaciente, m_preparador, m_validador;
    QString m_seleccion;
    QDate m_desde, m_hasta;
    std::vector<PaginaCambio> m_paginas;
    std::vector<MedicamentoFalta> m_faltan;
};

} // namespace qorv
