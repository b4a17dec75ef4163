#pragma once

// A table check of strict decoding: for each field of a valid record, the decoder must keep apart a
// missing key, JSON null, a value of another JSON type and an empty array.

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace NBTest {

// Whether decoding the JSON text as T fails with a DecodeError.
template <typename T>
bool decodeFails(const char* json)
{
    try {
        NBCore::Decoding::decode<T>(NBTest::json(json));
        return false;
    } catch (const NBCore::DecodeError&) {
        return true;
    }
}

template <typename T>
struct Field {
    const char* key;
    bool required;
    // For optional fields: whether the decoded record holds the field.
    std::function<bool(const T&)> present = {};
    // The field holds any JSON value (kept as it is), so no kind is wrong.
    bool anyKind = false;
};

template <typename T>
Field<T> requiredField(const char* key)
{
    return {key, true};
}

template <typename T>
Field<T> optionalField(const char* key, std::function<bool(const T&)> present, bool anyKind = false)
{
    return {key, false, std::move(present), anyKind};
}

// A value of another kind than `valid`, for the wrong-type case.
inline NBCore::JSONValue otherKind(const NBCore::JSONValue& valid)
{
    return valid.isString() ? NBCore::JSONValue(1) : NBCore::JSONValue("1");
}

template <typename T>
void expectStrictFields(const char* validJSON, const std::vector<Field<T>>& fields)
{
    using NBCore::JSONObject;
    using NBCore::JSONValue;
    const JSONObject valid = jsonObject(validJSON);
    const auto decodes = [](const JSONObject& object, std::optional<T>* result = nullptr) {
        try {
            T decoded = NBCore::Decoding::decode<T>(JSONValue(object));
            if (result)
                result->emplace(std::move(decoded));
            return true;
        } catch (const NBCore::DecodeError&) {
            return false;
        }
    };
    ASSERT_TRUE(decodes(valid)) << validJSON;
    for (const Field<T>& field : fields) {
        SCOPED_TRACE(field.key);
        const JSONValue* original = valid.find(QString::fromUtf8(field.key));
        ASSERT_TRUE(original) << "the valid record must hold every field of the table";
        const bool isList = original->isArray();

        JSONObject missing = valid;
        missing.remove(QString::fromUtf8(field.key));
        JSONObject null = valid;
        null.insert(QString::fromUtf8(field.key), JSONValue());
        JSONObject wrong = valid;
        wrong.insert(QString::fromUtf8(field.key), otherKind(*original));
        JSONObject emptyList = valid;
        emptyList.insert(QString::fromUtf8(field.key), JSONValue(NBCore::JSONArray()));

        std::optional<T> decoded;
        if (field.required) {
            EXPECT_FALSE(decodes(missing)) << "missing";
            EXPECT_FALSE(decodes(null)) << "null";
        } else {
            ASSERT_TRUE(decodes(valid, &decoded));
            EXPECT_TRUE(field.present(*decoded)) << "present";
            ASSERT_TRUE(decodes(missing, &decoded)) << "missing";
            EXPECT_FALSE(field.present(*decoded)) << "missing";
            ASSERT_TRUE(decodes(null, &decoded)) << "null";
            EXPECT_FALSE(field.present(*decoded)) << "null";
        }
        if (field.anyKind) {
            EXPECT_TRUE(decodes(wrong)) << "another kind";
        } else {
            EXPECT_FALSE(decodes(wrong)) << "another kind";
        }
        if (isList || field.anyKind) {
            ASSERT_TRUE(decodes(emptyList, &decoded)) << "[]";
            if (!field.required) {
                EXPECT_TRUE(field.present(*decoded)) << "[] is not absent";
            }
        } else {
            EXPECT_FALSE(decodes(emptyList)) << "[]";
        }
    }
}

} // namespace NBTest
