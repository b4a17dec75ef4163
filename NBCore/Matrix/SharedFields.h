#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <utility>

namespace NBCore {

// The fields of a record that every copy shares, one pointer wide: a copy costs one reference count, and
// edit() copies the fields first while another copy holds them. Records made without fields share one
// empty set, which is never freed so that it outlives every record, static ones included. As with Qt's
// explicitly shared classes, a record moved from may only be assigned to or destroyed.
template <typename Fields>
class SharedFields {
public:
    SharedFields() : d(empty()) {}
    explicit SharedFields(Fields&& fields) : d(new Data(std::move(fields))) {}
    explicit SharedFields(const Fields& fields) : d(new Data(Fields(fields))) {}

    const Fields& get() const { return d->fields; }
    Fields& edit()
    {
        d.detach();
        return d->fields;
    }
    // Both hold the very same fields, so they are equal without comparing them.
    bool isSharedWith(const SharedFields& other) const { return d == other.d; }

private:
    struct Data : QSharedData {
        Data() = default;
        explicit Data(Fields&& made) : fields(std::move(made)) {}
        Data(const Data&) = default;
        Fields fields;
    };

    static Data* empty()
    {
        static Data* const fields = [] {
            auto* data = new Data();
            data->ref.ref();
            return data;
        }();
        return fields;
    }

    QExplicitlySharedDataPointer<Data> d;
};

} // namespace NBCore
