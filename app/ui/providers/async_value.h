#pragma once
// The value of a derived-data provider: loading (nothing computed yet), data,
// or an error. An error keeps the last data beside it, and a recomputation
// keeps the previous data visible until the new result replaces it.

#include <exception>
#include <optional>
#include <utility>

namespace fenmor {

template <class T>
class AsyncValue {
public:
    enum class State { loading, data, error };

    // Loading.
    AsyncValue() = default;

    static AsyncValue ofData(T value) {
        AsyncValue result;
        result.data_ = std::move(value);
        return result;
    }

    // This value turned into an error, keeping its last data.
    AsyncValue withError(std::exception_ptr error) const {
        AsyncValue result = *this;
        result.error_ = std::move(error);
        return result;
    }

    State state() const {
        if (error_) return State::error;
        return data_ ? State::data : State::loading;
    }
    bool isLoading() const { return state() == State::loading; }
    bool hasData() const { return state() == State::data; }
    bool hasError() const { return state() == State::error; }

    // The data of the data case; null otherwise.
    const T* data() const { return hasData() ? &*data_ : nullptr; }
    // The latest data, also under an error; null before the first success.
    const T* latest() const { return data_ ? &*data_ : nullptr; }
    // The failure of the error case; null otherwise.
    const std::exception_ptr& error() const { return error_; }

private:
    std::optional<T> data_;
    std::exception_ptr error_;
};

}  // namespace fenmor
