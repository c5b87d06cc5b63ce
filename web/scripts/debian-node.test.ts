// The page is built and tested with whatever Node.js the machine has, on a fresh Debian 12 the
// one Debian ships (18.20). Every package the lock file installs must therefore declare that it
// runs there; npm only warns when one does not, and the build or the tests then fail, or work by
// luck, far from the cause.
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, test } from 'vitest'

const debianNode = [18, 20, 4]

type Version = number[]

function compare(a: Version, b: Version): number {
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] - b[i]
  }
  return 0
}

// Whether `version` satisfies an npm range made of the forms that engines fields use: "||"
// between alternatives, each a list of ">=", ">", "<=", "<", "^", "~" or bare (x-range)
// comparators over versions of one to three numbers. Any other form is refused, so that a check
// never passes on a range it did not read.
function satisfies(version: Version, range: string): boolean {
  return range.split('||').some((alternative) => {
    const comparators = alternative.trim().replace(/([<>=^~]+)\s+/g, '$1').split(/\s+/)
    return comparators.every((comparator) => {
      const match = /^(>=|<=|>|<|\^|~|=)?v?(\d+)(?:\.(\d+))?(?:\.(\d+))?$/.exec(comparator)
      if (!match) throw new Error(`cannot read the engines range "${range}"`)
      const [, op = '=', ...parts] = match
      const given = parts.filter((part) => part !== undefined).length
      const low = parts.map((part) => Number(part ?? 0))
      // The first version past the range's last given number ("^" past its first non-zero one).
      const bump = (at: number) => low.map((n, i) => (i < at ? n : i === at ? n + 1 : 0))
      const caretAt = low[0] !== 0 || given === 1 ? 0 : low[1] !== 0 || given === 2 ? 1 : 2
      const order = compare(version, low)
      switch (op) {
        case '>=':
          return order >= 0
        case '>':
          return given === 3 ? order > 0 : compare(version, bump(given - 1)) >= 0
        case '<':
          return order < 0
        case '<=':
          return given === 3 ? order <= 0 : compare(version, bump(given - 1)) < 0
        case '^':
          return order >= 0 && compare(version, bump(caretAt)) < 0
        case '~':
          return order >= 0 && compare(version, bump(given === 1 ? 0 : 1)) < 0
        default:
          return order >= 0 && compare(version, bump(given - 1)) < 0
      }
    })
  })
}

test('the range reader reads the forms the lock file holds', () => {
  const cases: [string, Version, boolean][] = [
    ['^20.19.0 || >=22.12.0', debianNode, false],
    ['^20.0.0 || ^22.0.0 || >=24.0.0', debianNode, false],
    ['>=20.0.0', debianNode, false],
    ['^18.0.0 || ^20.0.0 || >=22.0.0', debianNode, true],
    ['^10 || ^12 || ^13.7 || ^14 || >=15.0.1', debianNode, true],
    ['>= 14.16', debianNode, true],
    ['^13.7', [13, 6, 9], false],
    ['^0.2.3', [0, 3, 0], false],
    ['~1.2', [1, 2, 9], true],
    ['~1.2', [1, 3, 0], false],
    ['18', debianNode, true],
    ['>=18 <18.20.5', debianNode, true],
    ['>=18 <18.20.4', debianNode, false],
    ['<=18.19', debianNode, false],
    ['>18.20', debianNode, false],
  ]
  for (const [range, version, expected] of cases) {
    expect(satisfies(version, range), `${version.join('.')} in "${range}"`).toBe(expected)
  }
  expect(() => satisfies(debianNode, '18.x')).toThrow(/cannot read/)
})

test('every package of the lock file runs on the Node.js of Debian 12', () => {
  const lockFile = resolve(dirname(fileURLToPath(import.meta.url)), '../package-lock.json')
  const lock = JSON.parse(readFileSync(lockFile, 'utf8')) as {
    packages: Record<string, { version?: string; engines?: { node?: string } }>
  }
  const refusing = Object.entries(lock.packages)
    .filter(([, info]) => info.engines?.node && !satisfies(debianNode, info.engines.node))
    .map(([path, info]) => `${path.replace(/^node_modules\//, '')} ${info.version} (node ${info.engines?.node})`)
  expect(refusing).toEqual([])
})
