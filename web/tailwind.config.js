/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './App.vue', './main.js', './shell/**/*.{vue,js}', './phrases/**/*.{vue,js}', './settings/**/*.{vue,js}'],
  // The class "dark" on an element turns on the dark variants inside it.
  darkMode: 'class',
  theme: { extend: {} },
  plugins: [],
}
