// Once per page, the first phrase cards on screen are announced by one console
// line, two animation frames after they were put into the page, when they
// have been painted. The start-up benchmark times the program by it.
let announced = false

export const CARDS_PAINTED_LINE = 'Phrase cards painted'

export function announceCardsPainted(list) {
  if (announced || !list?.querySelector('.phrase-card')) return
  announced = true
  requestAnimationFrame(() => requestAnimationFrame(() => console.log(CARDS_PAINTED_LINE)))
}
