#pragma once
// Request bodies of the cloud and table services: JSON objects whose
// members stay in the order written (the services read them in that order;
// Qt's JSON objects sort their keys). Private to this folder.
#include <QString>

#include <nlohmann/json.hpp>

namespace qorv::cloudjson {

using Json = nlohmann::ordered_json;

inline std::string u8(const QString& s)
{
    return s.toStdString();
}

// Compact text, every string escaped as JSON requires.
inline QString dump(const Json& j)
{
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace qorv::cloudjson
