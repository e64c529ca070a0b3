// The wait before another verification code may be asked for: starts at the
// given seconds, counts down once a second and stops itself at 0, on reset()
// and when the component goes away.
import { onUnmounted, ref } from 'vue'

export function useCountdown() {
  const countdown = ref(0)
  let timer = null

  function reset() {
    clearInterval(timer)
    timer = null
    countdown.value = 0
  }

  function start(seconds) {
    reset()
    countdown.value = seconds
    timer = setInterval(() => {
      countdown.value -= 1
      if (countdown.value <= 0) reset()
    }, 1000)
  }

  onUnmounted(reset)
  return { countdown, start, reset }
}
