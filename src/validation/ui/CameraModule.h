#pragma once
// What the program and its camera module agree on. The module holds the
// camera source over Qt Multimedia (QtCameraSource); it is loaded the first
// time a photo dialog asks for a camera, so that a start, which mostly takes
// no photo, does not load Qt Multimedia and the sound libraries it links.
#include "validation/CameraSource.h"

class QString;

namespace qorv {

// The module's file, beside the executable.
inline constexpr char kCameraModuleFile[] = "QorvCamera.so";
// Its one entry: a new camera source whose errors go to `log`.
inline constexpr char kCameraModuleEntry[] = "qorvCameraSource";
using CameraLog = void (*)(const QString&);
using MakeCameraSource = CameraSource* (*)(CameraLog log);

} // namespace qorv
