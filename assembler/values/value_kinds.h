/*
 * Declares free functions that each carry out one operation for one kind of value, with the value
 * as first argument. Functions for the same operation share a signature across the prefixes, so
 * BaseCount, ArrayCount, ObjectCount and RefCount can each fill the same table slot. The object
 * kind answers by asking its script object and the reference kind by calling its target, so one
 * call may pass through several kinds before a result comes back. The byte helpers at the end
 * serve the binary forms, in which a text payload is a little-endian length followed by its bytes.
 */
#pragma once

// The operations of the value kinds, gathered into the operation tables of the 24
// classes by value_core.cpp. Internal to the value family.

#include "assembler/values/value.h"

namespace values {

using tSetArg = TValue::tSetArg;

// Undefined base.
int BaseGetType(const TValue& v);
void BaseClear(TValue& v);
bool BaseIsEmpty(const TValue& v);
bool BaseIsNull(const TValue& v);
bool BaseIsValid(const TValue& v);
void BaseGetTypeName(const TValue& v, TString& out);
bool BaseFalse(const TValue& v);
void BaseSetReference(TValue& v, TValue& target);
void BaseReferTo(TValue& v, TValue* target);
void BaseDetach(TValue& v);
void BaseWriteBinary(const TValue& v, TBuffer& out);
int BaseReadBinary(TValue& v, const TBuffer& in, int position);
// StrictObjectSet also relies on this, both to replace a held object and to build the temporary
// value it passes to SetValue, so a change here reaches the object kind too.
TValue& BaseSet(TValue& v, const tSetArg& arg);
TValue& BaseAssign(TValue& v, const TValue& source);
TValue& BaseItemAt(TValue& v, int index);
const TValue& BaseFindAt(const TValue& v, int index);
TValue& BaseItem(TValue& v, const TValue& key);
const TValue& BaseFind(const TValue& v, const TValue& key);
int BaseCount(const TValue& v);
void BaseGetObject(const TValue& v, IScriptObject*& out);
void BaseGetArray(const TValue& v, TNamedValueList*& out);

// Scalar kinds (bool, int, uint, int64, float, string, date) and the base's defaults:
// the getters switch on the value's own type.
void ScalarClear(TValue& v);
bool ScalarIsEmpty(const TValue& v);
void ScalarWriteBinary(const TValue& v, TBuffer& out);
int ScalarReadBinary(TValue& v, const TBuffer& in, int position);
bool ScalarGetBool(const TValue& v);
int32_t ScalarGetInt(const TValue& v);
uint32_t ScalarGetUInt(const TValue& v);
void ScalarGetString(const TValue& v, TString& out);
double ScalarGetFloat(const TValue& v);
int64_t ScalarGetInt64(const TValue& v);
void ScalarGetDateTime(const TValue& v, TDateTime& out);
void ScalarGetBuffer(const TValue& v, TBuffer& out);
void StringGetArray(const TValue& v, TNamedValueList*& out);
TValue& StrictScalarSet(TValue& v, const tSetArg& arg);
TValue& StrictScalarAssign(TValue& v, const TValue& source);

// Buffer kind.
void BufferClear(TValue& v);
bool BufferIsEmpty(const TValue& v);
void BufferWriteBinary(const TValue& v, TBuffer& out);
int BufferReadBinary(TValue& v, const TBuffer& in, int position);
TValue& StrictBufferSet(TValue& v, const tSetArg& arg);
TValue& StrictBufferAssign(TValue& v, const TValue& source);
bool BufferGetBool(const TValue& v);
int32_t BufferGetInt(const TValue& v);
uint32_t BufferGetUInt(const TValue& v);
void BufferGetString(const TValue& v, TString& out);
double BufferGetFloat(const TValue& v);
int64_t BufferGetInt64(const TValue& v);
void BufferGetDateTime(const TValue& v, TDateTime& out);
void BufferGetBuffer(const TValue& v, TBuffer& out);
void BufferGetArray(const TValue& v, TNamedValueList*& out);

// Array kind.
void ArrayWriteBinary(const TValue& v, TBuffer& out);
int ArrayReadBinary(TValue& v, const TBuffer& in, int position);
TValue& StrictIgnoreSet(TValue& v, const tSetArg& arg);
TValue& StrictArrayAssign(TValue& v, const TValue& source);
TValue& ArrayItemAt(TValue& v, int index);
const TValue& ArrayFindAt(const TValue& v, int index);
TValue& ArrayItem(TValue& v, const TValue& key);
const TValue& ArrayFind(const TValue& v, const TValue& key);
int ArrayCount(const TValue& v);
bool ArrayGetBool(const TValue& v);
int32_t ArrayGetInt(const TValue& v);
uint32_t ArrayGetUInt(const TValue& v);
void ArrayGetString(const TValue& v, TString& out);
double ArrayGetFloat(const TValue& v);
int64_t ArrayGetInt64(const TValue& v);
void ArrayGetDateTime(const TValue& v, TDateTime& out);
void ArrayGetBuffer(const TValue& v, TBuffer& out);
void ArrayGetObject(const TValue& v, IScriptObject*& out);
void ArrayGetArray(const TValue& v, TNamedValueList*& out);

// Object kind.
void ObjectClear(TValue& v);
bool ObjectIsEmpty(const TValue& v);
void ObjectGetTypeName(const TValue& v, TString& out);
bool ObjectHasObject(const TValue& v);
bool ObjectIsShared(const TValue& v);
void ObjectDetach(TValue& v);
void ObjectWriteBinary(const TValue& v, TBuffer& out);
// Position must already be past the kind byte that ObjectWriteBinary puts first, since reading
// begins at the length. A name of 3 bytes gives 4 + 3 = 7, which leaves out the kind byte, and a
// payload that cannot be read gives -1.
int ObjectReadBinary(TValue& v, const TBuffer& in, int position);
TValue& StrictObjectSet(TValue& v, const tSetArg& arg);
TValue& StrictObjectAssign(TValue& v, const TValue& source);
// The returned reference may be TValue::SharedResult or an element held by it, so the next lookup
// on an object value can overwrite it. Copy the value if it has to outlive that, or outlive a
// clear or detach of an object value, which also reset the shared result.
const TValue& ObjectFindAt(const TValue& v, int index);
const TValue& ObjectFind(const TValue& v, const TValue& key);
int ObjectCount(const TValue& v);
bool ObjectGetBool(const TValue& v);
int32_t ObjectGetInt(const TValue& v);
uint32_t ObjectGetUInt(const TValue& v);
void ObjectGetString(const TValue& v, TString& out);
double ObjectGetFloat(const TValue& v);
int64_t ObjectGetInt64(const TValue& v);
void ObjectGetDateTime(const TValue& v, TDateTime& out);
void ObjectGetBuffer(const TValue& v, TBuffer& out);
// Hands out a counted reference, which the caller must Release or take over; out is null when no
// object is held.
void ObjectGetObject(const TValue& v, IScriptObject*& out);
void ObjectGetArray(const TValue& v, TNamedValueList*& out);

// Reference kind: everything forwarded to the target.
int RefGetType(const TValue& v);
// Empties the target and leaves the reference pointing at it; without a target nothing happens.
void RefClear(TValue& v);
bool RefIsEmpty(const TValue& v);
bool RefIsNull(const TValue& v);
bool RefIsValid(const TValue& v);
bool RefTrue(const TValue& v);
void RefDetach(TValue& v);
void RefWriteBinary(const TValue& v, TBuffer& out);
int RefReadBinary(TValue& v, const TBuffer& in, int position);
// The result comes from the target's own Set and not from v, so chained calls carry on there. An
// unbound reference drops the value and returns itself.
TValue& StrictRefSet(TValue& v, const tSetArg& arg);
TValue& StrictRefAssign(TValue& v, const TValue& source);
TValue& RefItemAt(TValue& v, int index);
const TValue& RefFindAt(const TValue& v, int index);
TValue& RefItem(TValue& v, const TValue& key);
const TValue& RefFind(const TValue& v, const TValue& key);
int RefCount(const TValue& v);
bool RefGetBool(const TValue& v);
int32_t RefGetInt(const TValue& v);
uint32_t RefGetUInt(const TValue& v);
void RefGetString(const TValue& v, TString& out);
double RefGetFloat(const TValue& v);
int64_t RefGetInt64(const TValue& v);
void RefGetDateTime(const TValue& v, TDateTime& out);
void RefGetBuffer(const TValue& v, TBuffer& out);
void RefGetObject(const TValue& v, IScriptObject*& out);
void RefGetArray(const TValue& v, TNamedValueList*& out);

// True when storing v into list would make the list hold itself.
bool WouldCycle(const TValue& v, const TNamedValueList* list);

// Byte helpers of the binary and byte forms.
void AppendBE32(TBuffer& out, uint32_t value);
void AppendBE64(TBuffer& out, uint64_t value);
// Little-endian, like the length in front of a text payload. The two byte orders are not
// interchangeable: a length of 5 stored as 05 00 00 00 would come back from ReadBE32 as 83886080.
void AppendLE32(TBuffer& out, uint32_t value);
void AppendDouble(TBuffer& out, double value);
void AppendDate(TBuffer& out, const TDateTime& value);
// The readers take a bare pointer and no length, so the caller must establish beforehand, for
// instance with Fits, that the 4 or 8 bytes are there.
uint32_t ReadBE32(const uint8_t* p);
uint64_t ReadBE64(const uint8_t* p);
uint32_t ReadLE32(const uint8_t* p);
double ReadDouble(const uint8_t* p);
// True when n bytes from position lie inside the buffer; cannot wrap.
bool Fits(const TBuffer& in, int position, uint64_t n);
// The string payload reader (u32 LE count, then the bytes as text): 4 + L or -1.
int ReadTextPayload(const TBuffer& in, int position, TString& out);

} // namespace values
