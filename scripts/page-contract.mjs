#!/usr/bin/env node
// Writes both ends of the contract between the canvas page and the native side from the one
// contract file (contract/page_bridge.json), so that no message or page function is named anywhere
// else. The build runs it; a file is rewritten only when its text changes.
//
//   node scripts/page-contract.mjs cpp <folder>   <folder>/canvas/model/page_contract.{hpp,cpp}
//   node scripts/page-contract.mjs ts <file>      the page's types
//   --contract <file> reads another contract (tests of the generator).
//
// No dependencies beyond node itself: the C++ build runs it before any package is installed.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const defaultContract = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'contract', 'page_bridge.json')

class ContractError extends Error {}

function fail(where, message) {
  throw new ContractError(`${where}: ${message}`)
}

const primitives = new Set(['string', 'number', 'integer', 'boolean', 'uuid', 'json', 'object', 'none'])

// Names that would not compile as C++ or TypeScript members, or that collide with what the
// generated records declare themselves.
const reserved = new Set(
  `alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
  compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
  default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
  int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
  reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
  this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
  while xor xor_eq arguments await eval function in instanceof let null of super typeof undefined var with yield
  fromJson toJson kName kHandled Arguments Answer Body`.split(/\s+/),
)

function checkMemberName(where, name) {
  if (typeof name !== 'string' || !/^[a-z][A-Za-z0-9]*$/.test(name)) fail(where, `"${name}" is no lowerCamel name`)
  if (reserved.has(name)) fail(where, `"${name}" is a reserved word`)
}

function checkTypeName(where, name) {
  if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(where, `"${name}" is no UpperCamel name`)
  if (primitives.has(name) || reserved.has(name)) fail(where, `"${name}" is a reserved word`)
}

const upperFirst = (name) => name[0].toUpperCase() + name.slice(1)

// Reads and checks the contract; every fault is named with where it is.
export function loadContract(path) {
  let contract
  try {
    contract = JSON.parse(readFileSync(path, 'utf8'))
  } catch (error) {
    fail(path, error.message)
  }
  const enums = contract.enums ?? {}
  const records = contract.records ?? {}
  const messages = contract.messages ?? []
  const functions = contract.functions ?? []
  if (!Array.isArray(messages) || !Array.isArray(functions)) fail(path, 'messages and functions must be lists')

  const typeNames = new Set()
  for (const [name, definition] of Object.entries(enums)) {
    checkTypeName(`enum ${name}`, name)
    typeNames.add(name)
    const cases = definition.cases
    if (!Array.isArray(cases) || cases.length === 0) fail(`enum ${name}`, 'needs a list of cases')
    if (new Set(cases).size !== cases.length) fail(`enum ${name}`, 'repeats a case')
    for (const item of cases) checkMemberName(`enum ${name}`, item)
  }
  for (const name of Object.keys(records)) {
    checkTypeName(`record ${name}`, name)
    if (typeNames.has(name)) fail(`record ${name}`, 'is also an enum')
    typeNames.add(name)
  }

  // `place`: field, argument, body or answer; optional only at the top of one of them.
  const checkType = (where, type, place, top = true) => {
    if (typeof type === 'string') {
      if (type === 'none' && place !== 'answer') fail(where, '"none" is only an answer')
      if (!primitives.has(type) && !typeNames.has(type)) fail(where, `unknown type "${type}"`)
      return
    }
    const keys = type && typeof type === 'object' ? Object.keys(type) : []
    if (keys.length !== 1 || !['array', 'map', 'optional'].includes(keys[0])) {
      fail(where, `a type is a name, {"array": T}, {"map": T} or {"optional": T}, not ${JSON.stringify(type)}`)
    }
    if (keys[0] === 'optional' && !top) fail(where, 'optional only at the top of a field, argument, body or answer')
    const inner = type[keys[0]]
    if (inner === 'none') fail(where, '"none" cannot be wrapped')
    checkType(where, inner, place, false)
  }

  for (const [name, record] of Object.entries(records)) {
    const fields = record.fields
    if (!Array.isArray(fields) || fields.length === 0) fail(`record ${name}`, 'needs a list of fields')
    const seen = new Set()
    for (const field of fields) {
      checkMemberName(`record ${name}`, field.name)
      if (seen.has(field.name)) fail(`record ${name}`, `repeats the field "${field.name}"`)
      seen.add(field.name)
      checkType(`record ${name}, field ${field.name}`, field.type, 'field')
    }
  }

  const seenMessages = new Set()
  for (const message of messages) {
    checkMemberName('message', message.name)
    if (seenMessages.has(message.name)) fail(`message ${message.name}`, 'is listed twice')
    seenMessages.add(message.name)
    checkType(`message ${message.name}`, message.body, 'body')
    if (message.handled !== undefined && typeof message.handled !== 'boolean') {
      fail(`message ${message.name}`, '"handled" is true or false')
    }
  }

  const seenFunctions = new Set()
  for (const fn of functions) {
    checkMemberName('function', fn.name)
    if (seenFunctions.has(fn.name)) fail(`function ${fn.name}`, 'is listed twice')
    seenFunctions.add(fn.name)
    if (!Array.isArray(fn.arguments)) fail(`function ${fn.name}`, 'needs a list of arguments')
    const seen = new Set()
    for (const argument of fn.arguments) {
      checkMemberName(`function ${fn.name}`, argument.name)
      if (seen.has(argument.name)) fail(`function ${fn.name}`, `repeats the argument "${argument.name}"`)
      seen.add(argument.name)
      checkType(`function ${fn.name}, argument ${argument.name}`, argument.type, 'argument')
    }
    checkType(`function ${fn.name}, answer`, fn.answer, 'answer')
  }

  // Records in an order in which each comes after the records it holds.
  const ordered = []
  const state = new Map()
  const referenced = (type) =>
    typeof type === 'string' ? (records[type] ? [type] : []) : referenced(Object.values(type)[0])
  const visit = (name, chain) => {
    if (state.get(name) === 'done') return
    if (state.get(name) === 'visiting') fail(`record ${name}`, `holds itself: ${[...chain, name].join(' > ')}`)
    state.set(name, 'visiting')
    for (const field of records[name].fields) {
      for (const inner of referenced(field.type)) visit(inner, [...chain, name])
    }
    state.set(name, 'done')
    ordered.push(name)
  }
  for (const name of Object.keys(records)) visit(name, [])

  return { enums, records, recordOrder: ordered, messages, functions }
}

// ---- C++ ------------------------------------------------------------------------------------

function cppType(type) {
  if (typeof type === 'string') {
    switch (type) {
      case 'string':
        return 'std::string'
      case 'number':
        return 'double'
      case 'integer':
        return 'std::int64_t'
      case 'boolean':
        return 'bool'
      case 'uuid':
        return 'platform::Uuid'
      case 'json':
        return 'nlohmann::json'
      case 'object':
        return 'AnyObject'
      case 'none':
        return 'Nothing'
      default:
        // Qualified, so that a descriptor named like a record (the message importAsset) still means the record.
        return `page::${type}`
    }
  }
  if (type.array) return `std::vector<${cppType(type.array)}>`
  if (type.map) return `std::map<std::string, ${cppType(type.map)}>`
  return `std::optional<${cppType(type.optional)}>`
}

const cppString = (text) => JSON.stringify(text)

function cppComment(text, indent = '') {
  if (!text) return ''
  const words = text.split(/\s+/)
  const lines = []
  let line = ''
  for (const word of words) {
    if (line && indent.length + 3 + line.length + 1 + word.length > 110) {
      lines.push(line)
      line = word
    } else {
      line = line ? `${line} ${word}` : word
    }
  }
  if (line) lines.push(line)
  return lines.map((l) => `${indent}// ${l}\n`).join('')
}

function cppHeader(contract) {
  const { enums, records, recordOrder, messages, functions } = contract
  let out = `#pragma once

// Generated from contract/page_bridge.json by scripts/page-contract.mjs. Do not edit: change the
// contract, and the build writes this file again.
//
// The canvas page's script messages (name and body) and global functions (name, arguments and
// answer), as types: a message or function is a descriptor with its name (kName) and its body or
// its Arguments and Answer; records and enums are the values they carry. Bodies and answers read
// with \`decode\` / \`read\` (strict: a wrong kind, a missing field, text that is no UTF-8 or nesting
// too deep is an error). Every value writes with platform::jsonValueOf: records by their tables,
// arguments as one JSON array by their form, an absent optional and Nothing as null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "platform/uuid.hpp"

namespace tamsel::canvas::page {

using platform::JsonError;
using platform::JsonValue;

// The answer of a function whose answer nobody reads.
using Nothing = std::monostate;

// Any JSON object, kept whole.
struct AnyObject {
    nlohmann::json value = nlohmann::json::object();

    static std::expected<AnyObject, JsonError> fromJson(const JsonValue& value);
    friend const nlohmann::json& jsonForm(const AnyObject& object) { return object.value; }
    friend bool operator==(const AnyObject&, const AnyObject&) = default;
};

template <class... T>
struct TypeList {
    static constexpr std::size_t size = sizeof...(T);
    // Calls f(std::type_identity<T>{}) for each type, in the contract's order.
    template <class F>
    static void forEach(F&& f) {
        (f(std::type_identity<T>{}), ...);
    }
};

`
  for (const [name, definition] of Object.entries(enums)) {
    out += cppComment(definition.about)
    out += `enum class ${name} { ${definition.cases.join(', ')} };\n`
    out += `constexpr auto enumCases(${name}) {\n    return std::array{\n`
    out += definition.cases
      .map((item) => `        std::pair{${name}::${item}, std::string_view(${cppString(item)})},\n`)
      .join('')
    out += `    };\n}\n\n`
  }

  const memberLines = (members) =>
    members
      .map((member) => cppComment(member.about, '    ') + `    ${cppType(member.type)} ${member.name}{};\n`)
      .join('')

  for (const name of recordOrder) {
    const record = records[name]
    out += cppComment(record.about)
    out += `struct ${name} {\n${memberLines(record.fields)}\n`
    out += `    friend bool operator==(const ${name}&, const ${name}&) = default;\n};\n\n`
    out += `constexpr auto jsonFields(std::type_identity<${name}>) {\n`
    out += `    using platform::field;\n`
    out += `    return std::tuple{${record.fields.map((field) => `field(${cppString(field.name)}, &${name}::${field.name})`).join(', ')}};\n}\n\n`
  }

  out += `// The messages the page posts, in the order the web view registers them. A message that is not
// handled is registered, so that the page may post it, and refused when it arrives.
namespace messages {
`
  for (const message of messages) {
    out += '\n' + cppComment(message.about)
    out += `struct ${upperFirst(message.name)} {\n`
    out += `    static constexpr std::string_view kName = ${cppString(message.name)};\n`
    out += `    static constexpr bool kHandled = ${message.handled === false ? 'false' : 'true'};\n`
    out += `    using Body = ${cppType(message.body)};\n};\n`
  }
  out += `\n}  // namespace messages

using Messages = TypeList<${messages.map((m) => `messages::${upperFirst(m.name)}`).join(', ')}>;
inline constexpr std::array<std::string_view, ${messages.length}> kMessageNames{
${messages.map((m) => `    ${cppString(m.name)},\n`).join('')}};

// The page's global functions. Arguments travel as one JSON array in the order of the fields.
namespace functions {
`
  for (const fn of functions) {
    out += '\n' + cppComment(fn.about)
    out += `struct ${upperFirst(fn.name)} {\n`
    out += `    static constexpr std::string_view kName = ${cppString(fn.name)};\n`
    out += `    struct Arguments {\n`
    out += memberLines(fn.arguments).replace(/^/gm, '    ')
    if (fn.arguments.length) out += '\n'
    out += `        // From the array of the arguments; a missing trailing optional argument is absent.\n`
    out += `        static std::expected<Arguments, JsonError> fromJson(const JsonValue& value);\n`
    out += `        // The arguments in order, an absent optional one as null.\n`
    out += `        friend nlohmann::ordered_json jsonForm(const Arguments& arguments);\n`
    out += `        friend bool operator==(const Arguments&, const Arguments&) = default;\n    };\n`
    out += `    using Answer = ${cppType(fn.answer)};\n};\n`
  }
  out += `\n}  // namespace functions

using Functions = TypeList<${functions.map((f) => `functions::${upperFirst(f.name)}`).join(', ')}>;
inline constexpr std::array<std::string_view, ${functions.length}> kFunctionNames{
${functions.map((f) => `    ${cppString(f.name)},\n`).join('')}};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A value of the contract from a parsed page value: an optional one is absent when the value is
// null; a Nothing reads from anything.
template <class T>
[[nodiscard]] std::expected<T, JsonError> read(const JsonValue& value) {
    if constexpr (std::is_same_v<T, Nothing>) {
        return Nothing{};
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value.json().is_null()) {
            return T{};
        }
        auto inner = platform::readJson<typename T::value_type>(value);
        if (!inner) {
            return std::unexpected(std::move(inner.error()));
        }
        return T(std::move(*inner));
    } else {
        return platform::readJson<T>(value);
    }
}

// The same from JSON text, such as a message body or a function's answer.
template <class T>
[[nodiscard]] std::expected<T, JsonError> decode(std::string_view text) {
    auto document = platform::parseJson(text);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    return read<T>(JsonValue(*document));
}

// Calls f(std::type_identity<Descriptor>{}) for the message or function named \`name\`; false when
// the contract has none of that name.
template <class List, class F>
bool withDescriptor(std::string_view name, F&& f) {
    bool found = false;
    List::forEach([&]<class D>(std::type_identity<D> descriptor) {
        if (!found && D::kName == name) {
            found = true;
            f(descriptor);
        }
    });
    return found;
}

}  // namespace tamsel::canvas::page
`
  return out
}

function cppSource(contract) {
  const { functions } = contract
  let out = `// Generated from contract/page_bridge.json by scripts/page-contract.mjs. Do not edit.

#include "canvas/model/page_contract.hpp"

namespace tamsel::canvas::page {

std::expected<AnyObject, JsonError> AnyObject::fromJson(const JsonValue& value) {
    if (!value.json().is_object()) {
        return std::unexpected(value.object().error());
    }
    return AnyObject{value.json()};
}
`
  const isOptional = (type) => typeof type === 'object' && type.optional !== undefined

  for (const fn of functions) {
    const type = `functions::${upperFirst(fn.name)}::Arguments`
    const count = fn.arguments.length
    const required = fn.arguments.findLastIndex((argument) => !isOptional(argument.type)) + 1
    out += `\nstd::expected<${type}, JsonError> ${type}::fromJson(const JsonValue& value) {\n`
    out += `    auto elements = value.array();\n    if (!elements) {\n        return std::unexpected(std::move(elements.error()));\n    }\n`
    const tooFew = required > 0 ? `elements->size() < ${required} || ` : ''
    out += `    if (${tooFew}elements->size() > ${count}) {\n`
    const expected = required === count ? `${count}` : `${required} to ${count}`
    out += `        return std::unexpected(value.invalid("expected ${expected} argument${count === 1 ? '' : 's'}, found " + std::to_string(elements->size())));\n    }\n`
    out += `    Arguments arguments;\n`
    fn.arguments.forEach((argument, index) => {
      const read = `read<${cppType(argument.type)}>((*elements)[${index}])`
      const guard = index >= required ? `elements->size() > ${index}` : ''
      out += `    ${guard ? `if (${guard}) ` : ''}{\n`
      out += `        auto element = ${read};\n`
      out += `        if (!element) {\n            return std::unexpected(std::move(element.error()));\n        }\n`
      out += `        arguments.${argument.name} = std::move(*element);\n    }\n`
    })
    out += `    return arguments;\n}\n`
    const parameter = fn.arguments.length ? ' arguments' : ''
    out += `\nnamespace functions {\nnlohmann::ordered_json jsonForm(const ${upperFirst(fn.name)}::Arguments&${parameter}) {\n`
    out += `    nlohmann::ordered_json array = nlohmann::ordered_json::array();\n`
    for (const argument of fn.arguments) out += `    array.push_back(platform::jsonValueOf(arguments.${argument.name}));\n`
    out += `    return array;\n}\n}  // namespace functions\n`
  }
  out += `\n}  // namespace tamsel::canvas::page\n`
  return out
}

// ---- TypeScript ---------------------------------------------------------------------------

function tsType(type) {
  if (typeof type === 'string') {
    switch (type) {
      case 'string':
      case 'uuid':
        return 'string'
      case 'number':
      case 'integer':
        return 'number'
      case 'boolean':
        return 'boolean'
      case 'json':
        return 'JsonValue'
      case 'object':
        return 'JsonObject'
      case 'none':
        return 'void'
      default:
        return type
    }
  }
  if (type.array) {
    const inner = tsType(type.array)
    return /^[A-Za-z]+$/.test(inner) ? `${inner}[]` : `Array<${inner}>`
  }
  if (type.map) return `{ [key: string]: ${tsType(type.map)} }`
  return `${tsType(type.optional)} | null`
}

const tsDoc = (text, indent = '') => (text ? `${indent}/** ${text} */\n` : '')

function typeScript(contract) {
  const { enums, records, recordOrder, messages, functions } = contract
  let out = `// Generated from contract/page_bridge.json by scripts/page-contract.mjs. Do not edit: change the
// contract, and the build writes this file again.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue }
export type JsonObject = { [key: string]: JsonValue }
/** What a page function answers instead of throwing when it fails. */
export type ErrorText = \`Error:\${string}\`
`
  for (const [name, definition] of Object.entries(enums)) {
    out += '\n' + tsDoc(definition.about)
    out += `export type ${name} = ${definition.cases.map((item) => `'${item}'`).join(' | ')}\n`
  }
  for (const name of recordOrder) {
    const record = records[name]
    out += '\n' + tsDoc(record.about) + `export type ${name} = {\n`
    for (const field of record.fields) {
      const optional = typeof field.type === 'object' && field.type.optional !== undefined
      out += tsDoc(field.about, '  ')
      out += `  ${field.name}${optional ? '?' : ''}: ${tsType(optional ? field.type.optional : field.type)}\n`
    }
    out += '}\n'
  }

  out += '\n/** The body of each message the page posts. */\nexport type MessageBodies = {\n'
  for (const message of messages) out += tsDoc(message.about, '  ') + `  ${message.name}: ${tsType(message.body)}\n`
  out += `}
export type MessageName = keyof MessageBodies
export type MessageBody<K extends MessageName> = MessageBodies[K]
export const messageNames = [
${messages.map((m) => `  '${m.name}',\n`).join('')}] as const satisfies readonly MessageName[]

/** The global functions the native side calls, with their arguments and answers. */
export interface PageFunctions {
`
  for (const fn of functions) {
    const parameters = fn.arguments.map((argument) => `${argument.name}: ${tsType(argument.type)}`).join(', ')
    // A function marked "awaited" may answer with a promise: the native call waits for it.
    const answer = `${tsType(fn.answer)} | ErrorText`
    const result = fn.awaited ? `${answer} | Promise<${answer}>` : answer
    out += tsDoc(fn.about, '  ') + `  ${fn.name}: (${parameters}) => ${result}\n`
  }
  out += `}
export type PageFunctionName = keyof PageFunctions
export const pageFunctionNames = [
${functions.map((f) => `  '${f.name}',\n`).join('')}] as const satisfies readonly PageFunctionName[]

declare global {
  // The page's functions live on window, where the native side finds them by name.
  interface Window extends Partial<PageFunctions> {}
}
`
  return out
}

// ---- Writing ------------------------------------------------------------------------------

function writeIfChanged(path, text) {
  let current = null
  try {
    current = readFileSync(path, 'utf8')
  } catch {
    // Not written yet.
  }
  if (current === text) return
  mkdirSync(dirname(path), { recursive: true })
  writeFileSync(path, text)
}

export function generate(kind, target, contractPath = defaultContract) {
  const contract = loadContract(contractPath)
  if (kind === 'cpp') {
    writeIfChanged(join(target, 'canvas', 'model', 'page_contract.hpp'), cppHeader(contract))
    writeIfChanged(join(target, 'canvas', 'model', 'page_contract.cpp'), cppSource(contract))
  } else if (kind === 'ts') {
    writeIfChanged(target, typeScript(contract))
  } else {
    throw new ContractError(`unknown output "${kind}": cpp or ts`)
  }
}

function main(argv) {
  const args = [...argv]
  let contractPath = defaultContract
  const at = args.indexOf('--contract')
  if (at >= 0) {
    contractPath = resolve(args[at + 1] ?? '')
    args.splice(at, 2)
  }
  if (args.length !== 2) {
    console.error('usage: page-contract.mjs cpp <folder> | ts <file> [--contract <file>]')
    return 2
  }
  try {
    generate(args[0], resolve(args[1]), contractPath)
    return 0
  } catch (error) {
    if (!(error instanceof ContractError)) throw error
    console.error(`page contract: ${error.message}`)
    return 1
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2))
}
