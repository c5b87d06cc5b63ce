// The page contract's generator refuses a contract it cannot turn into both ends, naming the fault,
// and rewrites nothing that has not changed (the build recompiles what a changed file reaches).
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { test } from 'node:test'
import { fileURLToPath } from 'node:url'

const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..')
const { generate, loadContract } = await import(join(sourceDir, 'scripts', 'page-contract.mjs'))
const shipped = JSON.parse(readFileSync(join(sourceDir, 'contract', 'page_bridge.json'), 'utf8'))

function withContract(contract, use) {
  const dir = mkdtempSync(join(tmpdir(), 'page-contract-'))
  try {
    const path = join(dir, 'contract.json')
    writeFileSync(path, typeof contract === 'string' ? contract : JSON.stringify(contract))
    return use(path, dir)
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

const record = (fields) => ({ fields })
const message = (body, extra = {}) => ({ messages: [{ name: 'zoomChanged', body, ...extra }] })
const fn = (args, answer = 'none') => ({ functions: [{ name: 'kivoDo', arguments: args, answer }] })

const faults = [
  ['text that is no JSON', '{"messages": [', /contract\.json: /],
  ['a type nobody defines', message('Zoom'), /message zoomChanged: unknown type "Zoom"/],
  ['an optional inside a list', message({ array: { optional: 'string' } }), /optional only at the top/],
  ['"none" as a body', message('none'), /"none" is only an answer/],
  ['a wrapper that is not one', message({ list: 'string' }), /a type is a name, {"array": T}/],
  ['a message listed twice', { messages: [{ name: 'a', body: 'json' }, { name: 'a', body: 'json' }] }, /is listed twice/],
  ['a name C++ cannot take', fn([{ name: 'default', type: 'string' }]), /"default" is a reserved word/],
  ['a field named like a generated member', { records: { R: record([{ name: 'toJson', type: 'string' }]) } }, /reserved/],
  ['a record that holds itself', { records: { R: record([{ name: 'next', type: 'R' }]) } }, /holds itself: R > R/],
  ['a record name in lower case', { records: { r: record([{ name: 'a', type: 'string' }]) } }, /no UpperCamel name/],
  ['an enum without cases', { enums: { Mode: { cases: [] } } }, /enum Mode: needs a list of cases/],
  ['an argument listed twice', fn([{ name: 'a', type: 'string' }, { name: 'a', type: 'number' }]), /repeats the argument "a"/],
]

for (const [label, contract, fault] of faults) {
  test(`refuses ${label}`, () => {
    withContract(contract, (path) => assert.throws(() => loadContract(path), fault))
  })
}

test('reads the shipped contract', () => {
  withContract(shipped, (path) => {
    const contract = loadContract(path)
    assert.equal(contract.messages.length, 24)
    // Records come after the records they hold, so that C++ sees each complete before its use.
    const order = contract.recordOrder
    assert.ok(order.indexOf('Page') < order.indexOf('Pages') && order.indexOf('Pages') < order.indexOf('State'))
  })
})

test('rewrites a generated file only when its text changes', () => {
  withContract(shipped, (path, dir) => {
    const header = join(dir, 'out', 'canvas', 'model', 'page_contract.hpp')
    generate('cpp', join(dir, 'out'), path)
    const first = statSync(header).mtimeMs
    writeFileSync(path, JSON.stringify({ ...shipped, about: ['only the description changed'] }))
    generate('cpp', join(dir, 'out'), path)
    assert.equal(statSync(header).mtimeMs, first)

    const changed = structuredClone(shipped)
    changed.messages[0].name = 'selectionChanged'
    writeFileSync(path, JSON.stringify(changed))
    generate('cpp', join(dir, 'out'), path)
    assert.match(readFileSync(header, 'utf8'), /kName = "selectionChanged"/)
  })
})
