// Picture addresses from a product record as the server sends it and a stored base address.
// The input is a JSON object {"base": "..." | null, "product": {...}}.

#include "FuzzSupport.h"

#include "core/ProductImage.h"
#include "core/ServerAddress.h"
#include "core/Values.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonValue> value = jsonValueOf(data, size);
    if (!value || !value->isObject()) {
        return 0;
    }
    const QJsonObject input = value->toObject();
    const std::optional<QString> base = textForm(input.value(QLatin1String("base")));
    const QJsonObject product = input.value(QLatin1String("product")).toObject();

    const QString url = productImageUrl(base, product);

    const QJsonValue image = product.value(QLatin1String("image"));
    const QJsonValue path =
        (image.isNull() || image.isUndefined()) ? product.value(QLatin1String("img")) : image;
    const bool hasPath = !textOrEmpty(path).isEmpty();
    FUZZ_CHECK(url.isEmpty() == (!base || base->isEmpty() || !hasPath));
    if (!url.isEmpty()) {
        // The same server root as the reachability check uses.
        FUZZ_CHECK(url.startsWith(serverRoot(*base) + QLatin1String("/api/")));
    }
    // The setup screen's normalisation of a typed address gives a base the same rule holds for.
    if (base) {
        if (const std::optional<QString> normalised = normaliseBaseUrl(*base)) {
            const QString fromNormalised = productImageUrl(normalised, product);
            FUZZ_CHECK(fromNormalised.isEmpty() == !hasPath);
        }
    }
    return 0;
}
