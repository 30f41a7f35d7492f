/*
 * Builds the updater section from the compiled-in endpoint and key, and reads such a section back
 * into UpdaterSettings, rejecting it with InvalidRequestData unless it has exactly one string
 * endpoint and a non-empty string pubkey.
 */
#include "updater/settings.h"

#include "updater/config.h"

namespace palvoria::updater {

Json built_in_updater_section() {
    Json section = Json::object();
    section["endpoints"] = Json::array({std::string(kBuiltInEndpoint)});
    section["pubkey"] = std::string(kBuiltInPubkey);
    section["windows"] = Json{{"installerArgs", Json::array({"/VERYSILENT", "/NORESTART"})}};
    return section;
}

Result<UpdaterSettings> UpdaterSettings::from_section(const Json& section) {
    if (!section.is_object()) return AppError::InvalidRequestData("updater: a beállítás nem objektum");
    // Only index 0 is read afterwards, so a list of two addresses fails just as a missing member
    // does. The windows member is not read here at all.
    auto endpoints = section.find("endpoints");
    if (endpoints == section.end() || !endpoints->is_array() || endpoints->size() != 1 ||
        !(*endpoints)[0].is_string()) {
        return AppError::InvalidRequestData("updater.endpoints: pontosan egy cím kell");
    }
    auto pubkey = section.find("pubkey");
    if (pubkey == section.end() || !pubkey->is_string() || pubkey->get<std::string>().empty()) {
        return AppError::InvalidRequestData("updater.pubkey: hiányzik a nyilvános kulcs");
    }
    return UpdaterSettings{(*endpoints)[0].get<std::string>(), pubkey->get<std::string>()};
}

}  // namespace palvoria::updater
