#pragma once
// The medication editor's logic (ShowMedicamentoEditar,
// ShowMedicamentoNuevo): the choice groups of the dialog, what each click
// turns on and off, the pill picture, the checks on "ACEPTAR" in their
// order and the save. The dialog shows this state and forwards the clicks.
#include "catalogue/MedicationStore.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace qorv {

class DrugInfoService;

// The shape choices; the fourth and fifth are the soft and hard capsule for
// a capsule.
enum class EditorShape { Ninguna, Ovalada, Redonda, Cuadrada, Octogonal, Capsular, Corazon, Triangular, Libre };
enum class EditorColour { Ninguno, Blanca, Azul, Amarilla, Roja, Libre };
enum class EditorSwatch { ColorI, ColorD, ColorT };

struct EditorSettings {
    QString pais = QStringLiteral("0");
    int iPrinciActiv = 0;
    bool iGestionarInventario = true;
    bool integracionCofa = false; // cofa_activo or intinv_activo
    int Bot_activo = 0;
    QString iVerPastilla = QStringLiteral("1");
    static EditorSettings fromPreferences();
};

struct EditorCheck {
    bool ok = false;
    QString message;
    QString focus; // objectName of the box to focus
};

class MedicationEditor {
public:
    MedicationEditor(MedicationStore store, EditorSettings settings, DrugInfoService* servicio = nullptr);

    // Opens the row of the catalogue (false when it is not there).
    bool openEdit(int idMedicamento);
    void openNew();

    // --- Boxes -----------------------------------------------------------------
    QString codigo, pvp, nombre, descripcion, descUsuario, unidades, texto, descNoSpd, formaLibre, colorLibre;
    QString grupo; // IdMedAgru chosen in the list

    // --- Choices ----------------------------------------------------------------
    bool blisterSi = false, blisterNo = false;
    bool paSi = false, paNo = false;
    bool comprimido = false, capsula = false;
    EditorShape shape = EditorShape::Ninguna;
    EditorColour colour = EditorColour::Ninguno;
    int volumen = 0; // 0 none, 1 small, 2 medium, 3 large
    bool ranura = false, ranura2 = false, bicapa = false;
    QColor colorI = QColor(Qt::white), colorD = QColor(Qt::white), colorT = QColor(Qt::black);

    // --- What the dialog shows -----------------------------------------------------
    bool isNew() const { return m_new; }
    int idMedicamento() const { return m_id; }
    bool basicEditable() const { return m_basic; }
    QString caption() const { return m_caption; }
    bool statusVisible() const { return m_settings.Bot_activo == 1 && !m_new; }
    QString statusText() const { return m_status; }
    bool gtinVisible() const;
    bool infoVisible() const { return m_settings.pais == QLatin1String("0"); }
    bool detailVisible = false;
    bool noSpdVisible = false;
    bool paPanelVisible = false;
    bool groupVisible = false;
    bool tabletShapesVisible = true;
    bool capsuleCaptions = false;
    bool formaLibreEnabled = false;
    bool colorLibreEnabled = false;
    QString shapeCaption(EditorShape s) const;
    // The box the dialog focuses after the last click (empty: none).
    QString focusRequest;

    // --- Clicks ------------------------------------------------------------------------
    void clickBlisterSi();
    void clickBlisterNo();
    void clickPaSi();
    void clickPaNo();
    void clickComprimido();
    void clickCapsula();
    void clickShape(EditorShape s);
    void clickColour(EditorColour c);
    void clickSize(int v);
    void toggleRanura() { ranura = !ranura; }
    void toggleRanura2() { ranura2 = !ranura2; }
    void toggleBicapa() { bicapa = !bicapa; }
    // The colour dialog of a swatch ended with `c`.
    void setSwatch(EditorSwatch which, const QColor& c);
    void linkHalves(); // "->"
    void leaveFormaLibre() { formaLibre = formaLibre.toUpper(); }
    void leaveColorLibre() { colorLibre = colorLibre.toUpper(); }

    // The pill as the dialog shows it; null while blisterable "Si" is off.
    QImage picture(const QColor& background = QColor(Qt::white)) const;
    int pictureShapeCode() const;

    // "ACEPTAR": the checks in order.
    EditorCheck validate();
    // Stores the row (after a valid "ACEPTAR"); returns its code. Throws
    // DatabaseError when the row cannot be stored. An existing row gets
    // only the columns this editor changed since it was opened (a value it
    // shows as it showed it counts as unchanged: blank pill columns are its
    // defaults), and only while another workstation has not changed those
    // columns or removed the row meanwhile: else nothing is written and 0
    // is returned, with refusal() saying why (openEdit again shows the row
    // as it stands).
    int save();
    QString refusal() const { return m_refusal; }

    // The colour of a named choice.
    static QColor namedColour(EditorColour c);

private:
    void load(const MedicationRecord& r);
    // The row as this editor stands now would store it.
    MedicationRecord edited() const;
    // The columns of `row` as this editor shows them: what a look that
    // changed nothing would store.
    QVariantMap asShown(const MedicationRecord& row) const;
    void applyDefaultsForBlister();
    void alignColourWithHalves();

    MedicationStore m_store;
    EditorSettings m_settings;
    DrugInfoService* m_servicio;
    bool m_new = false;
    bool m_basic = false;
    int m_id = 0;
    std::optional<MedicationRecord> m_read; // the row as opened
    QString m_refusal;
    QString m_caption;
    QString m_status;
};

} // namespace qorv
