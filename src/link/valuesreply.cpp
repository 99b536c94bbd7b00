#include "link/valuesreply.h"

std::optional<QString> applyValuesReply(MeasurementState&, std::optional<simdjson::dom::element>,
                                        const UtcOffsetFunction&)
{
    return std::nullopt;
}
