import { describe, expect, it } from 'vitest'
import header from '../../../src/desktop/bridge_script.h?raw'

// The script that the program injects, taken from its header and run against
// a stand-in for WebKit's message handler.
function installBridge() {
  const script = header.slice(header.indexOf('R"JS(') + 5, header.lastIndexOf(')JS"'))
  window.webkit = { messageHandlers: { pellorin: { postMessage: () => Promise.resolve('onull') } } }
  window.eval(script)
  return window.__PELLORIN__
}

describe('bridge script', () => {
  it('delivers to a channel until it is released, and drops what comes after', () => {
    const bridge = installBridge()
    const seen = []
    const ids = [1, 2, 3].map((n) => bridge.channel((m) => seen.push([n, m])))
    bridge.__channel(ids[0], 'a')
    bridge.release(ids[0])
    bridge.__channel(ids[0], 'b')
    bridge.__channel(ids[1], 'c')
    expect(seen).toEqual([[1, 'a'], [2, 'c']])
  })
})
