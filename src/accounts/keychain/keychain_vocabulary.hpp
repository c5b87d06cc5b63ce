#pragma once

// The words keychain queries are made of: typed names for the query keys (namespaces of text
// constants) and for the values some keys take (enums written as text, see
// platform/enum_text.hpp). The texts are this keychain's own: keys become the attribute names of
// the Secret Service items, or steer the search; a value's text is its case name, which is also
// what an item stores for it.

#include <array>
#include <string_view>
#include <utility>

namespace tamsel::accounts {

struct KeychainItemAttributeKeys {
    KeychainItemAttributeKeys() = delete;
    static constexpr std::string_view Class = "class";
    static constexpr std::string_view AccessControl = "access_control";
    static constexpr std::string_view Accessible = "accessible";
    static constexpr std::string_view AccessGroup = "access_group";
    static constexpr std::string_view Synchronizable = "synchronizable";
    static constexpr std::string_view CreationDate = "creation_date";
    static constexpr std::string_view ModificationDate = "modification_date";
    static constexpr std::string_view Description = "description";
    static constexpr std::string_view Comment = "comment";
    static constexpr std::string_view Creator = "creator";
    static constexpr std::string_view ItemType = "type";
    static constexpr std::string_view Label = "label";
    static constexpr std::string_view IsInvisible = "is_invisible";
    static constexpr std::string_view IsNegative = "is_negative";
    static constexpr std::string_view SyncViewHint = "sync_view_hint";
    static constexpr std::string_view PersistantReference = "persistant_reference";
    static constexpr std::string_view PersistentReference = "persistent_reference";
    static constexpr std::string_view Access = "access";
};

struct KeychainSearchKeys {
    KeychainSearchKeys() = delete;
    static constexpr std::string_view MatchPolicy = "match_policy";
    static constexpr std::string_view MatchItemList = "match_item_list";
    static constexpr std::string_view MatchSearchList = "match_search_list";
    static constexpr std::string_view MatchIssuers = "match_issuers";
    static constexpr std::string_view MatchEmailAddressIfPresent = "match_email_address_if_present";
    static constexpr std::string_view MatchSubjectContains = "match_subject_contains";
    static constexpr std::string_view MatchCaseInsensitive = "match_case_insensitive";
    static constexpr std::string_view MatchTrustedOnly = "match_trusted_only";
    static constexpr std::string_view MatchValidOnDate = "match_valid_on_date";
    static constexpr std::string_view MatchLimit = "match_limit";
    static constexpr std::string_view UseAuthenticationUI = "use_authentication_ui";
    static constexpr std::string_view UseAuthenticationContext = "use_authentication_context";
    static constexpr std::string_view MatchSubjectStartsWith = "match_subject_starts_with";
    static constexpr std::string_view MatchSubjectEndsWith = "match_subject_ends_with";
    static constexpr std::string_view MatchSubjectWholeString = "match_subject_whole_string";
    static constexpr std::string_view MatchDiacriticInsensitive = "match_diacritic_insensitive";
    static constexpr std::string_view MatchWidthInsensitive = "match_width_insensitive";
    static constexpr std::string_view UseKeychain = "use_keychain";
    static constexpr std::string_view UseDataProtectionKeychain = "use_data_protection_keychain";
};

struct KeychainValueTypeKeys {
    KeychainValueTypeKeys() = delete;
    static constexpr std::string_view Data = "value_data";
    static constexpr std::string_view Ref = "value_ref";
    static constexpr std::string_view PersistentRef = "value_persistent_ref";
};

struct KeychainPasswordAttributeKeys {
    KeychainPasswordAttributeKeys() = delete;
    static constexpr std::string_view Account = "account";
    static constexpr std::string_view Service = "service";
    static constexpr std::string_view Generic = "generic";
    static constexpr std::string_view SecurityDomain = "security_domain";
    static constexpr std::string_view Server = "server";
    static constexpr std::string_view ItemProtocol = "protocol";
    static constexpr std::string_view AuthenticationType = "authentication_type";
    static constexpr std::string_view Port = "port";
    static constexpr std::string_view Path = "path";
};

struct KeychainCertificateAttributeKeys {
    KeychainCertificateAttributeKeys() = delete;
    static constexpr std::string_view Subject = "certificate_subject";
    static constexpr std::string_view Issuer = "certificate_issuer";
    static constexpr std::string_view SerialNumber = "certificate_serial_number";
    static constexpr std::string_view SubjectKeyID = "certificate_subject_key_id";
    static constexpr std::string_view PublicKeyHash = "certificate_public_key_hash";
    static constexpr std::string_view CertificateType = "certificate_type";
    static constexpr std::string_view CertificateEncoding = "certificate_encoding";
};

struct KeychainCryptographicKeyAttributeKeys {
    KeychainCryptographicKeyAttributeKeys() = delete;
    static constexpr std::string_view KeyClass = "key_class";
    static constexpr std::string_view ApplicationLabel = "key_application_label";
    static constexpr std::string_view ApplicationTag = "key_application_tag";
    static constexpr std::string_view KeyType = "key_type";
    static constexpr std::string_view KeySizeInBits = "key_size_in_bits";
    static constexpr std::string_view EffectiveKeySize = "key_effective_key_size";
    static constexpr std::string_view TokenID = "key_token_id";
    static constexpr std::string_view PRF = "key_prf";
    static constexpr std::string_view Salt = "key_salt";
    static constexpr std::string_view Rounds = "key_rounds";
};

struct KeychainCryptographicKeyUsageAttributeKeys {
    KeychainCryptographicKeyUsageAttributeKeys() = delete;
    static constexpr std::string_view IsPermanent = "key_is_permanent";
    static constexpr std::string_view IsSensitive = "key_is_sensitive";
    static constexpr std::string_view IsExtractable = "key_is_extractable";
    static constexpr std::string_view CanEncrypt = "key_can_encrypt";
    static constexpr std::string_view CanDecrypt = "key_can_decrypt";
    static constexpr std::string_view CanDerive = "key_can_derive";
    static constexpr std::string_view CanSign = "key_can_sign";
    static constexpr std::string_view CanVerify = "key_can_verify";
    static constexpr std::string_view CanWrap = "key_can_wrap";
    static constexpr std::string_view CanUnwrap = "key_can_unwrap";
};

// Values of the item-class key.
enum class KeychainClassValues { genericPassword, internetPassword, certificate, key, identity };

constexpr auto enumCases(KeychainClassValues) {
    using E = KeychainClassValues;
    return std::array{
        std::pair{E::genericPassword, std::string_view("genericPassword")},
        std::pair{E::internetPassword, std::string_view("internetPassword")},
        std::pair{E::certificate, std::string_view("certificate")},
        std::pair{E::key, std::string_view("key")},
        std::pair{E::identity, std::string_view("identity")},
    };
}

// Values of the match-limit key.
enum class KeychainMatchLimitValues { one, all };

constexpr auto enumCases(KeychainMatchLimitValues) {
    using E = KeychainMatchLimitValues;
    return std::array{
        std::pair{E::one, std::string_view("one")},
        std::pair{E::all, std::string_view("all")},
    };
}

// Values of the authentication-UI key.
enum class KeychainUIAuthenticationValues { skip };

constexpr auto enumCases(KeychainUIAuthenticationValues) {
    using E = KeychainUIAuthenticationValues;
    return std::array{
        std::pair{E::skip, std::string_view("skip")},
    };
}

// What a search returns; each text is itself a query key.
enum class KeychainValueResultReturn { data, attributes, ref, persistentRef };

constexpr auto enumCases(KeychainValueResultReturn) {
    using E = KeychainValueResultReturn;
    return std::array{
        std::pair{E::data, std::string_view("data")},
        std::pair{E::attributes, std::string_view("attributes")},
        std::pair{E::ref, std::string_view("ref")},
        std::pair{E::persistentRef, std::string_view("persistentRef")},
    };
}

// Values of the protocol key.
enum class KeychainProtocolValues {
    ftp,
    ftpAccount,
    http,
    irc,
    nntp,
    pop3,
    smtp,
    socks,
    imap,
    ldap,
    appleTalk,
    afp,
    telnet,
    ssh,
    ftps,
    https,
    httpProxy,
    httpsProxy,
    ftpProxy,
    smb,
    rtsp,
    rtspProxy,
    daap,
    eppc,
    ipp,
    nntps,
    ldaps,
    telnetS,
    imaps,
    ircs,
    pop3s
};

constexpr auto enumCases(KeychainProtocolValues) {
    using E = KeychainProtocolValues;
    return std::array{
        std::pair{E::ftp, std::string_view("ftp")},
        std::pair{E::ftpAccount, std::string_view("ftpAccount")},
        std::pair{E::http, std::string_view("http")},
        std::pair{E::irc, std::string_view("irc")},
        std::pair{E::nntp, std::string_view("nntp")},
        std::pair{E::pop3, std::string_view("pop3")},
        std::pair{E::smtp, std::string_view("smtp")},
        std::pair{E::socks, std::string_view("socks")},
        std::pair{E::imap, std::string_view("imap")},
        std::pair{E::ldap, std::string_view("ldap")},
        std::pair{E::appleTalk, std::string_view("appleTalk")},
        std::pair{E::afp, std::string_view("afp")},
        std::pair{E::telnet, std::string_view("telnet")},
        std::pair{E::ssh, std::string_view("ssh")},
        std::pair{E::ftps, std::string_view("ftps")},
        std::pair{E::https, std::string_view("https")},
        std::pair{E::httpProxy, std::string_view("httpProxy")},
        std::pair{E::httpsProxy, std::string_view("httpsProxy")},
        std::pair{E::ftpProxy, std::string_view("ftpProxy")},
        std::pair{E::smb, std::string_view("smb")},
        std::pair{E::rtsp, std::string_view("rtsp")},
        std::pair{E::rtspProxy, std::string_view("rtspProxy")},
        std::pair{E::daap, std::string_view("daap")},
        std::pair{E::eppc, std::string_view("eppc")},
        std::pair{E::ipp, std::string_view("ipp")},
        std::pair{E::nntps, std::string_view("nntps")},
        std::pair{E::ldaps, std::string_view("ldaps")},
        std::pair{E::telnetS, std::string_view("telnetS")},
        std::pair{E::imaps, std::string_view("imaps")},
        std::pair{E::ircs, std::string_view("ircs")},
        std::pair{E::pop3s, std::string_view("pop3s")},
    };
}

// Values of the authentication-type key.
enum class KeychainAuthenticationTypeValues { ntlm, msn, dpa, rpa, httpBasic, httpDigest, htmlForm, default_ };

constexpr auto enumCases(KeychainAuthenticationTypeValues) {
    using E = KeychainAuthenticationTypeValues;
    return std::array{
        std::pair{E::ntlm, std::string_view("ntlm")},
        std::pair{E::msn, std::string_view("msn")},
        std::pair{E::dpa, std::string_view("dpa")},
        std::pair{E::rpa, std::string_view("rpa")},
        std::pair{E::httpBasic, std::string_view("httpBasic")},
        std::pair{E::httpDigest, std::string_view("httpDigest")},
        std::pair{E::htmlForm, std::string_view("htmlForm")},
        std::pair{E::default_, std::string_view("default")},
    };
}

// Values of the key-class key.
enum class KeychainKeyClassValues { public_, private_, symmetric };

constexpr auto enumCases(KeychainKeyClassValues) {
    using E = KeychainKeyClassValues;
    return std::array{
        std::pair{E::public_, std::string_view("public")},
        std::pair{E::private_, std::string_view("private")},
        std::pair{E::symmetric, std::string_view("symmetric")},
    };
}

// Values of the key-type key.
enum class KeychainKeyTypeValues { rsa, ecsecPrimeRandom };

constexpr auto enumCases(KeychainKeyTypeValues) {
    using E = KeychainKeyTypeValues;
    return std::array{
        std::pair{E::rsa, std::string_view("rsa")},
        std::pair{E::ecsecPrimeRandom, std::string_view("ecsecPrimeRandom")},
    };
}

// Values of the synchronizable key.
enum class KeychainSynchronizabilityValues { synchronizableAny };

constexpr auto enumCases(KeychainSynchronizabilityValues) {
    using E = KeychainSynchronizabilityValues;
    return std::array{
        std::pair{E::synchronizableAny, std::string_view("synchronizableAny")},
    };
}

// Values of the token-id key.
enum class KeychainTokenIdValues { secureEnclave };

constexpr auto enumCases(KeychainTokenIdValues) {
    using E = KeychainTokenIdValues;
    return std::array{
        std::pair{E::secureEnclave, std::string_view("secureEnclave")},
    };
}

// Values of the accessible key.
enum class KeychainAccessibilityValues {
    whenPasscodeSetThisDeviceOnly,
    whenUnlockedThisDeviceOnly,
    whenUnlocked,
    afterFirstUnlockThisDeviceOnly,
    afterFirstUnlock
};

constexpr auto enumCases(KeychainAccessibilityValues) {
    using E = KeychainAccessibilityValues;
    return std::array{
        std::pair{E::whenPasscodeSetThisDeviceOnly, std::string_view("whenPasscodeSetThisDeviceOnly")},
        std::pair{E::whenUnlockedThisDeviceOnly, std::string_view("whenUnlockedThisDeviceOnly")},
        std::pair{E::whenUnlocked, std::string_view("whenUnlocked")},
        std::pair{E::afterFirstUnlockThisDeviceOnly, std::string_view("afterFirstUnlockThisDeviceOnly")},
        std::pair{E::afterFirstUnlock, std::string_view("afterFirstUnlock")},
    };
}

// Values of the pseudorandom-function key.
enum class KeychainPseudorandomFunctionValues { sha1, sha224, sha256, sha384, sha512 };

constexpr auto enumCases(KeychainPseudorandomFunctionValues) {
    using E = KeychainPseudorandomFunctionValues;
    return std::array{
        std::pair{E::sha1, std::string_view("sha1")},     std::pair{E::sha224, std::string_view("sha224")},
        std::pair{E::sha256, std::string_view("sha256")}, std::pair{E::sha384, std::string_view("sha384")},
        std::pair{E::sha512, std::string_view("sha512")},
    };
}

// Values of the access-group key.
enum class KeychainAccessGroupValues { token };

constexpr auto enumCases(KeychainAccessGroupValues) {
    using E = KeychainAccessGroupValues;
    return std::array{
        std::pair{E::token, std::string_view("token")},
    };
}

}  // namespace tamsel::accounts
