#pragma once
// The filling guide and the webcam photographs in the table of screen
// openers:
// - screenname::FillingGuide: the guide of one hand dose, modal; arguments
//   as loading/FillingGuides.h's guideArguments, and "result" (a
//   QVariantMap*) gets "modalResult" 1 (CONTINUAR) or 2. Returns null.
// - screenname::BlisterPhoto: the blister photo of "idRecarga" of patient
//   "idPaciente", modal. Returns null.
// - screenname::PatientPhoto: a patient photo written to "path", modal;
//   "result" (a QVariantMap*) gets "ok". Returns null.
#include "validation/ui/DlgWebCam.h"

namespace qorv {

class ScreenOpeners;

// `cameras` makes the camera of each photo dialog (qtCameraSources() in
// the program).
void registerPhotoAndGuideScreens(ScreenOpeners& screens, CameraSourceFactory cameras);

} // namespace qorv
