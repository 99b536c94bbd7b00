#include "link/projectreply.h"

std::optional<QString> applyProjectReply(MeasurementState&, std::optional<simdjson::dom::element>,
                                         const QString&)
{
    return std::nullopt;
}
